#pragma once
// The add-in's browser on a real page: a tab of headless Chromium in the page-render service
// (a page object of the service), with the site that leads to it. The page's address, title,
// text, element HTML and extent are read by scripts in the page, its picture is the page drawn
// beyond the viewport, and Navigate2 loads an address in the same tab (a POST with the given
// body and header lines when there is post data).
#include "addin/browser_site.h"

#include <QString>

// A site whose service provider hands out a browser showing url (an http or https address) in
// a viewport of width x height CSS pixels. Null (hr says why) when the service cannot be reached
// or the page does not load. The caller owns the one reference returned.
IUnknown* CreateRealBrowserSite(const QString& url, HRESULT& hr, int width = 1024, int height = 1024);
