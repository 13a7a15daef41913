// Sends the current page to the running manager's local server. An add that fails (the manager
// does not run, it refused the address, or it could not store the page) puts a red "!" on that
// tab's button and the cause, as the manager tells it, into the button's title, until the next add
// from that tab or its next page.
const managerAdd = "http://127.0.0.1:8998/index.html?add=";
const addTitle = "Add to Quarn Favorites";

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

function showFailure(tabId, reason) {
  return Promise.all([
    chrome.action.setBadgeBackgroundColor({ tabId, color: "#d70022" }),
    chrome.action.setBadgeText({ tabId, text: "!" }),
    chrome.action.setTitle({ tabId, title: "Not added: " + reason }),
  ]).catch(() => {});
}

function clearFailure(tabId) {
  return Promise.all([
    chrome.action.setBadgeText({ tabId, text: "" }),
    chrome.action.setTitle({ tabId, title: addTitle }),
  ]).catch(() => {});
}

chrome.action.onClicked.addListener((tab) => {
  if (!tab.url || !/^(https?|ftp):/.test(tab.url)) {
    return;
  }
  return fetch(managerAdd + encodeURIComponent(tab.url), { cache: "no-store" })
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

// A new page in the tab takes the sign away.
chrome.tabs.onUpdated.addListener((tabId, changeInfo) => {
  if (changeInfo.status === "loading") {
    clearFailure(tabId);
  }
});
