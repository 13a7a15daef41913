// Opens the running manager's page.
chrome.action.onClicked.addListener(() => {
  chrome.tabs.create({ url: "http://127.0.0.1:8998/" });
});
