// Preferences of the Quarn Favorites buttons.
pref("qrnbuttons.ManagerPage", "http://127.0.0.1:8998/");
