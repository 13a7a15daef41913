// The "open" button of Internet Explorer's toolbar: opens Quarn Favorites' page of the running
// manager in the browser.
var managerPage = "http://127.0.0.1:8998/";
try {
    external.menuArguments.navigate(managerPage);
} catch (e) {
    window.open(managerPage);
}
