// The "add" button sends the current page to the running manager; the menu entry opens its page.
const managerPage = "http://127.0.0.1:8998/";

browser.browserAction.onClicked.addListener((tab) => {
  if (tab.url && /^(https?|ftp):/.test(tab.url)) {
    fetch(managerPage + "index.html?add=" + encodeURIComponent(tab.url)).catch(() => {});
  }
});

browser.menus.create({
  id: "open-quarn-favorites",
  title: "Open Quarn Favorites",
  contexts: ["browser_action"],
});

browser.menus.onClicked.addListener((info) => {
  if (info.menuItemId === "open-quarn-favorites") {
    browser.tabs.create({ url: managerPage });
  }
});
