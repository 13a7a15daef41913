// Two buttons: "Open Quarn Favorites" in the toolbar opens the running manager's page, in a new
// tab when the installer chose so (a line in the package's defaults/preferences file); "Add to
// Quarn Favorites" in the address bar (on web pages but the manager's own) sends the shown page
// to the manager. An add that fails (the manager does not run, it refused the address, or it could
// not store the page) puts a red sign on that tab's add button and the cause, as the manager tells
// it, into its tooltip, until the next add from that tab or its next page.
const managerPage = "http://127.0.0.1:8998/";
const addTitle = "Add to Quarn Favorites";

function opensInNewTab() {
  return fetch(browser.runtime.getURL("defaults/preferences/quarnhive.js"))
    .then((reply) => reply.text())
    .then((text) => text.toLowerCase().includes('pref("qrnbuttons.openqninnewtab", true)'))
    .catch(() => false);
}

browser.browserAction.onClicked.addListener((tab) => {
  opensInNewTab().then((newTab) => {
    if (newTab || !tab) {
      browser.tabs.create({ url: managerPage });
    } else {
      browser.tabs.update(tab.id, { url: managerPage });
    }
  });
});

// The add picture with a red disc holding a white "!" over its lower right part, at the sizes
// the address bar uses.
let failedPictures = null;
function failedPicture() {
  if (!failedPictures) {
    failedPictures = new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => {
        const pictures = {};
        for (const size of [16, 32, 64]) {
          const canvas = document.createElement("canvas");
          canvas.width = size;
          canvas.height = size;
          const g = canvas.getContext("2d");
          g.drawImage(image, 0, 0, size, size);
          const radius = size * 0.32;
          const x = size - radius;
          const y = size - radius;
          g.fillStyle = "#d70022";
          g.beginPath();
          g.arc(x, y, radius, 0, 2 * Math.PI);
          g.fill();
          g.fillStyle = "#ffffff";
          const w = Math.max(2, Math.round(size / 10));
          g.fillRect(x - w / 2, y - radius * 0.62, w, radius * 0.8);
          g.fillRect(x - w / 2, y + radius * 0.32, w, w);
          pictures[size] = g.getImageData(0, 0, size, size);
        }
        resolve(pictures);
      };
      image.onerror = () => reject(new Error("the add picture cannot be read"));
      image.src = browser.runtime.getURL("icons/quarn_add.png");
    });
  }
  return failedPictures;
}

// The sentence for a failed answer: the manager's cause (its plain-text body) when it gave one.
function failureReason(status, cause) {
  cause = (cause || "").trim();
  if (status === 400) {
    return "Quarn Favorites refused this address" + (cause ? ": " + cause : ".");
  }
  return cause
    ? "Quarn Favorites could not store the page: " + cause
    : "Quarn Favorites could not store the page (answer " + status + ").";
}

// The tabs whose add button shows the sign.
const failedTabs = new Set();

function showFailure(tabId, reason) {
  failedTabs.add(tabId);
  browser.pageAction.setTitle({ tabId, title: "Not added: " + reason });
  return failedPicture()
    .then((imageData) => browser.pageAction.setIcon({ tabId, imageData }))
    .catch(() => {});
}

function clearFailure(tabId) {
  if (!failedTabs.delete(tabId)) {
    return Promise.resolve();
  }
  browser.pageAction.setTitle({ tabId, title: addTitle });
  return browser.pageAction.setIcon({ tabId, path: "icons/quarn_add.png" }).catch(() => {});
}

browser.pageAction.onClicked.addListener((tab) => {
  if (!tab.url || !/^https?:/i.test(tab.url)) {
    return;
  }
  fetch(managerPage + "index.html?add=" + encodeURIComponent(tab.url), { cache: "no-store" })
    .then((reply) => {
      if (reply.ok) {
        return clearFailure(tab.id);
      }
      return reply
        .text()
        .catch(() => "")
        .then((cause) => showFailure(tab.id, failureReason(reply.status, cause)));
    })
    .catch(() => showFailure(tab.id, "Quarn Favorites is not running. Start it and click again."));
});

// The add button is shown by this script, on web pages but the manager's own, so that it is in
// sight only once its click is handled; Firefox hides it again when the tab loads another page.
function showAddButton(tab) {
  if (tab.id === undefined) {
    return;
  }
  if (tab.url && /^https?:/i.test(tab.url) && !tab.url.startsWith(managerPage)) {
    browser.pageAction.show(tab.id).catch(() => {});
  } else {
    browser.pageAction.hide(tab.id).catch(() => {});
  }
}

browser.tabs.onUpdated.addListener((tabId, changeInfo, tab) => {
  if (changeInfo.url) {
    clearFailure(tabId);
  }
  showAddButton(tab);
});

browser.tabs.query({}).then((tabs) => tabs.forEach(showAddButton));

browser.tabs.onRemoved.addListener((tabId) => failedTabs.delete(tabId));
