#!/usr/bin/env bash
# tray_menu_screenshot.sh <bin folder> <out.png>: starts the favorites manager in a throw-away HOME
# on a virtual X server with a small tray host (trayer) at the top left of the screen, opens the
# tray icon's menu with a right click and saves a screenshot of the screen. The manager is ended
# with "Quarnhive exit" afterwards.
set -euo pipefail
bin=$(cd "$1" && pwd); out=$(realpath -m "$2")
for tool in xvfb-run trayer xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool not installed (scripts/packages.txt)" >&2; exit 1; }
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" bash -c '
    set -u
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    trayer --edge top --align left --widthtype pixel --width 48 --heighttype pixel --height 24 \
        --SetDockType false --expand false --transparent false --tint 0xdddddd &
    tray=$!
    sleep 1
    "$0/Quarnhive" >"$HOME/quarnhive.out" 2>&1 &
    hive=$!
    # The icon is in the tray once trayer holds a child window of the manager.
    for _ in $(seq 1 120); do
        xdotool search --class Quarnhive >/dev/null 2>&1 && break
        sleep 0.5
    done
    sleep 2
    xdotool mousemove 12 12 click 3
    sleep 2
    import -window root "$1"
    xdotool key Escape
    "$0/Quarnhive" exit || true
    wait $hive || true
    kill $tray 2>/dev/null || true
' "$bin" "$out"
echo "screenshot: $out"
