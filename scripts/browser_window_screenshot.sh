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
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
profile="$home/.mozilla/firefox/fixture.default-esr"
mkdir -p "$profile"
cp "$repo/tests/fixtures/bookmarks/firefox_used_profile/places.sqlite" "$profile/"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=fixture.default-esr\nDefault=1\n' \
    > "$home/.mozilla/firefox/profiles.ini"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QUARN_LOCAL_SERVER_PORT=$((20000 + RANDOM % 20000))
export QT_QPA_PLATFORM=xcb MOZ_ENABLE_WAYLAND=0
export QUARN_TEST_CONTROL="$home/control.sock"
export QUARN_PAGE_PORT=$((20000 + RANDOM % 20000))
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
timeout "${QUARN_SHOT_TIMEOUT:-300}" xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" bash -c '
    set -u
    bin=$0 out=$1
    "$bin/quarn_favorites_window_gallery" --prepare || { echo "the import failed" >&2; exit 1; }
    trayer --edge bottom --align right --widthtype pixel --width 48 --heighttype pixel --height 24 \
        --SetDockType false --expand false --transparent false --tint 0xdddddd &
    tray=$!
    sleep 1
    "$bin/Quarnhive" >"$HOME/quarnhive.out" 2>&1 &
    hive=$!
    list() {
        python3 -c "
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(20); s.connect(sys.argv[1]); s.sendall(b\"list\\n\")
data = b\"\"
while not data.endswith(b\".\\n\"):
    chunk = s.recv(65536)
    if not chunk: break
    data += chunk
sys.stdout.write(data.decode())" "$QUARN_TEST_CONTROL" 2>/dev/null
    }
    centre() { awk -F"\t" -v kind="$1" -v col="$2" -v want="$3" \
        "\$1 == kind && \$col == want { print int(\$3 + \$5 / 2), int(\$4 + \$6 / 2); exit }"; }
    up=0
    for _ in $(seq 1 240); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$QUARN_LOCAL_SERVER_PORT") 2>/dev/null; then up=1; break; fi
        sleep 0.5
    done
    [ $up = 1 ] || { echo "the manager did not finish its start-up" >&2; cat "$HOME/quarnhive.out" >&2; }
    for _ in $(seq 1 120); do
        no=$(list | centre button 2 No)
        if [ -n "$no" ]; then xdotool mousemove --sync $no click 1; break; fi
        sleep 0.5
    done
    for _ in $(seq 1 60); do [ -z "$(list | centre button 2 No)" ] && break; sleep 0.5; done
    # The page of the second tab.
    mkdir -p "$HOME/pages"
    printf "%s" "<html><head><meta charset=utf-8><title>Weather in Tokyo</title></head><body><h1>Tokyo 23°C</h1></body></html>" \
        > "$HOME/pages/tokyo.html"
    python3 -m http.server "$QUARN_PAGE_PORT" --bind 127.0.0.1 --directory "$HOME/pages" >/dev/null 2>&1 &
    pages=$!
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
    "$bin/Quarnhive" exit || true
    for _ in $(seq 1 120); do kill -0 $hive 2>/dev/null || break; sleep 0.5; done
    if kill -0 $hive 2>/dev/null; then
        echo "the manager did not end on \"Quarnhive exit\"" >&2
        kill -TERM $hive
    fi
    kill $tray 2>/dev/null || true
    grep -i "error\|terminate" "$HOME/quarnhive.out" >&2 || true
' "$bin" "$out"
echo "screenshot: $out"
