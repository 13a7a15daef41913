// The "add" button sends the current page to the running manager; the menu entry opens its page,
// in a new tab when the installer chose so (a line in the package's defaults/preferences file).
const managerPage = "http://127.0.0.1:8998/";

function opensInNewTab() {
  return fetch(browser.runtime.getURL("defaults/preferences/quarnhive.js"))
    .then((reply) => reply.text())
    .then((text) => text.toLowerCase().includes('pref("qrnbuttons.openqninnewtab", true)'))
    .catch(() => false);
}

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

browser.menus.onClicked.addListener((info, tab) => {
  if (info.menuItemId !== "open-quarn-favorites") {
    return;
  }
  opensInNewTab().then((newTab) => {
    if (newTab || !tab) {
      browser.tabs.create({ url: managerPage });
    } else {
      browser.tabs.update(tab.id, { url: managerPage });
    }
  });
});
