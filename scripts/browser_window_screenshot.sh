#!/usr/bin/env bash
# browser_window_screenshot.sh <bin folder> <out.png>
#
# The favorites window over a real browser as a person sees it, on a virtual X server of
# 1280 x 800 (Xvfb, no window manager), in a throw-away HOME holding a Firefox profile
# (tests/fixtures/bookmarks/firefox_used_profile):
#   1. quarn_favorites_window_gallery --prepare: the manager's start-up makes the database and
#      imports the Firefox bookmarks into it through the import code (marked as imported);
#   2. the manager (Quarnhive) starts on that database beside a small tray host (trayer); the
#      start-up's question (page-render service) is answered No, as a person would;
#   3. firefox-esr (a throw-away profile, loopback pages only) opens the favorites page of the
#      manager's local server and, in a second tab, a page served by the script on loopback;
#   4. once the page has reported where it is drawn and the favorites window stands over it, a
#      screenshot of the screen, then "Quarnhive exit".
# Where the program's windows stand comes from its test channel (QUARN_TEST_CONTROL).
set -euo pipefail
bin=$(cd "$1" && pwd); out=$(realpath -m "$2")
repo=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run trayer xdotool import firefox-esr; do
    command -v "$tool" >/dev/null || { echo "$tool not installed (scripts/packages.txt)" >&2; exit 1; }
done
. "$repo/scripts/manager_screenshot_session.sh"
quarn_shot_home "$repo"
trap 'rm -rf "$shot_home"' EXIT
export MOZ_ENABLE_WAYLAND=0
timeout "${QUARN_SHOT_TIMEOUT:-300}" xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" bash -c '
    set -u
    bin=$0 out=$1 repo=$2
    . "$repo/scripts/manager_screenshot_session.sh"
    quarn_shot_start_manager bottom right
    # The page of the second tab.
    quarn_shot_serve_page "<html><head><meta charset=utf-8><title>Weather in Tokyo</title></head><body><h1>Tokyo 23°C</h1></body></html>"
    browser="$HOME/browser-profile"
    mkdir -p "$browser"
    cat > "$browser/user.js" <<EOF
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("extensions.pocket.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
EOF
    firefox-esr --profile "$browser" --no-remote --new-instance -width 1280 -height 770 \
        "http://127.0.0.1:$QUARN_LOCAL_SERVER_PORT/" "http://127.0.0.1:$QUARN_PAGE_PORT/tokyo.html" \
        >"$HOME/browser.out" 2>&1 &
    ff=$!
    # The favorites window over the page area the page reported (a pagearea line ending in 1).
    placed=0
    for _ in $(seq 1 240); do
        if list | grep -q "^pagearea.*	1$"; then placed=1; break; fi
        curl -s -o /dev/null "http://127.0.0.1:$QUARN_LOCAL_SERVER_PORT/" || true
        sleep 0.5
    done
    [ $placed = 1 ] || echo "no favorites window over the browser" >&2
    xdotool mousemove 1279 799
    sleep 4
    import -window root "$out"
    list | grep "^pagearea" >&2 || true
    kill $ff $pages 2>/dev/null || true
    quarn_shot_end_manager
' "$bin" "$out" "$repo"
echo "screenshot: $out"
