#!/usr/bin/env bash
# favorites_window_screenshot.sh <bin folder> <out.png> [--gallery]
#
# The favorites window as a person sees it without a browser, on a virtual X server of 1280 x 800
# (Xvfb, no window manager), in a throw-away HOME holding a Firefox profile
# (tests/fixtures/bookmarks/firefox_used_profile):
#   1. quarn_favorites_window_gallery --prepare: the manager's start-up makes the database and
#      imports the Firefox bookmarks into it through the import code (marked as imported);
#   2. the manager (Quarnhive) starts on that database with a small tray host (trayer) at the top
#      left; the start-up's question (browser integration) is answered No with Esc, as a person
#      would; a double click on the tray icon opens the standalone favorites window;
#   3. a screenshot of the screen, then "Quarnhive exit".
# With --gallery step 2 is the gallery's own standalone window instead (no tray, no questions).
set -euo pipefail
bin=$(cd "$1" && pwd); out=$(realpath -m "$2"); mode=${3:-manager}
repo=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run trayer xdotool import; do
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
# A loopback port of its own for the manager's local server (not the user's 8998).
export QUARN_LOCAL_SERVER_PORT=$((20000 + RANDOM % 20000))
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
if [ "$mode" = --gallery ]; then
    timeout "${QUARN_SHOT_TIMEOUT:-300}" xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
        "$bin/quarn_favorites_window_gallery" --screenshot "$out"
    echo "screenshot: $out"
    exit 0
fi
timeout "${QUARN_SHOT_TIMEOUT:-300}" xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" bash -c '
    set -u
    bin=$0 out=$1
    "$bin/quarn_favorites_window_gallery" --prepare || { echo "the import failed" >&2; exit 1; }
    trayer --edge top --align left --widthtype pixel --width 48 --heighttype pixel --height 24 \
        --SetDockType false --expand false --transparent false --tint 0xdddddd &
    tray=$!
    sleep 1
    "$bin/Quarnhive" >"$HOME/quarnhive.out" 2>&1 &
    hive=$!
    # The start-up is done when the local server answers; meanwhile a question box of the
    # start-up is answered No (Esc) whenever one shows.
    up=0
    for _ in $(seq 1 240); do
        for w in $(xdotool search --onlyvisible --classname Quarnhive 2>/dev/null); do
            xdotool windowfocus --sync "$w" key Escape 2>/dev/null || true
        done
        if (exec 3<>"/dev/tcp/127.0.0.1/$QUARN_LOCAL_SERVER_PORT") 2>/dev/null; then up=1; break; fi
        sleep 0.5
    done
    [ $up = 1 ] || { echo "the manager did not finish its start-up" >&2; cat "$HOME/quarnhive.out" >&2; }
    sleep 2
    # The tray icon sits at the top left: a double click opens the favorites window.
    xdotool mousemove 12 12 click --repeat 2 --delay 80 1
    for _ in $(seq 1 120); do
        xdotool search --onlyvisible --name "^Quarn Favorites$" >/dev/null 2>&1 && break
        sleep 0.5
    done
    # Let the folder view load and paint; the pointer out of the way.
    xdotool mousemove 1279 799
    sleep 5
    import -window root "$out"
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
