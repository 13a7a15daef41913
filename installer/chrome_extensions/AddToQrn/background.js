// Sends the current page to the running manager's local server.
chrome.action.onClicked.addListener((tab) => {
  if (tab.url && /^(https?|ftp):/.test(tab.url)) {
    fetch("http://127.0.0.1:8998/index.html?add=" + encodeURIComponent(tab.url)).catch(() => {});
  }
});
