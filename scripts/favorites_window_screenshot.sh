#!/usr/bin/env bash
# favorites_window_screenshot.sh <bin folder> <out.png> [--gallery]
#
# The favorites window as a person sees it without a browser, on a virtual X server of 1280 x 800
# (Xvfb, no window manager), in a throw-away HOME holding a Firefox profile
# (tests/fixtures/bookmarks/firefox_used_profile):
#   1. quarn_favorites_window_gallery --prepare: the manager's start-up makes the database and
#      imports the Firefox bookmarks into it through the import code (marked as imported);
#   2. the manager (Quarnhive) starts on that database with a small tray host (trayer) at the top
#      left; the start-up's question (page-render service) is answered No, as a person would; a double click on the tray icon opens the standalone favorites window;
#   3. a page titled in Japanese, served on a loopback port of the script, is added through the
#      manager's local server (as a browser's button adds it) and shows on the stack with its
#      picture; its tile is dragged with the mouse over a folder tile of the window;
#   4. a screenshot of the screen while the tile is over the folder, the drop, then "Quarnhive exit".
# Where the controls stand comes from the manager's test channel (QUARN_TEST_CONTROL).
# With --gallery step 2 is the gallery's own standalone window instead (no tray, no questions).
set -euo pipefail
bin=$(cd "$1" && pwd); out=$(realpath -m "$2"); mode=${3:-manager}
repo=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run trayer xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool not installed (scripts/packages.txt)" >&2; exit 1; }
done
. "$repo/scripts/manager_screenshot_session.sh"
quarn_shot_home "$repo"
trap 'rm -rf "$shot_home"' EXIT
if [ "$mode" = --gallery ]; then
    timeout "${QUARN_SHOT_TIMEOUT:-300}" xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
        "$bin/quarn_favorites_window_gallery" --screenshot "$out"
    echo "screenshot: $out"
    exit 0
fi
timeout "${QUARN_SHOT_TIMEOUT:-300}" xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" bash -c '
    set -u
    bin=$0 out=$1 repo=$2
    . "$repo/scripts/manager_screenshot_session.sh"
    quarn_shot_start_manager top left
    # The tray icon sits at the top left: a double click opens the favorites window.
    xdotool mousemove 12 12 click --repeat 2 --delay 80 1
    for _ in $(seq 1 120); do
        xdotool search --onlyvisible --name "^Quarn Favorites$" >/dev/null 2>&1 && break
        sleep 0.5
    done
    # The page to add: a Japanese title over a coloured page, served on loopback.
    quarn_shot_serve_page "<html><head><meta charset=utf-8><title>東京の天気 — 週間予報</title></head><body style=\"margin:0;background:linear-gradient(135deg,#1e6fd9,#7fc4f5)\"><h1 style=\"font:64px sans-serif;color:white;padding:40px\">東京 晴れ 23°C</h1><div style=\"height:3000px\"></div></body></html>"
    page="http://127.0.0.1:$QUARN_PAGE_PORT/tokyo.html"
    for _ in $(seq 1 60); do python3 -c "import sys, urllib.request, urllib.parse
urllib.request.urlopen(\"http://127.0.0.1:%s/index.html?add=%s\" % (sys.argv[1], urllib.parse.quote(sys.argv[2], safe=\"\")), timeout=10)" \
        "$QUARN_LOCAL_SERVER_PORT" "$page" 2>/dev/null && break; sleep 0.5; done
    # The stack tile with its picture (column 9: 1 once the picture is there), and a folder tile.
    tile=""
    for _ in $(seq 1 240); do
        tile=$(list | awk -F"\t" -v link="$page" "\$1 == \"stacktile\" && \$7 == link && \$9 == 1 { print int(\$3 + \$5 / 2), int(\$4 + \$6 / 2); exit }")
        [ -n "$tile" ] && break
        sleep 0.5
    done
    folder=$(list | centre tile 8 1)
    if [ -n "$tile" ] && [ -n "$folder" ]; then
        set -- $tile; fx=$1 fy=$2
        set -- $folder; tx=$1 ty=$2
        xdotool mousemove --sync "$fx" "$fy" mousedown 1
        for i in $(seq 1 16); do
            xdotool mousemove --sync $((fx + (tx - fx) * i / 16)) $((fy + (ty - fy) * i / 16))
            sleep 0.05
        done
        xdotool mousemove --sync $((tx + 1)) $((ty + 1)) mousemove --sync "$tx" "$ty"
        sleep 2
        import -window root "$out"
        xdotool mouseup 1
    else
        echo "the added page did not show on the stack with its picture, or no folder tile" >&2
        xdotool mousemove 1279 799
        sleep 5
        import -window root "$out"
    fi
    kill $pages 2>/dev/null || true
    quarn_shot_end_manager
' "$bin" "$out" "$repo"
echo "screenshot: $out"
