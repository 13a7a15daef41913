#!/usr/bin/env bash
# tray_menu_screenshot.sh <bin folder> <out.png> [assistant.png]: starts the favorites manager in a
# throw-away HOME on a virtual X server with a small tray host (trayer) at the top left of the
# screen, as scripts/run.sh starts it. On this first run the assistant opens: with a third
# argument, a screenshot of the screen with the assistant is saved there. Then the tray icon's
# menu is opened with a right click and a screenshot of the screen is saved to out.png. The manager
# is ended with "Quarnhive exit" afterwards.
set -euo pipefail
bin=$(cd "$1" && pwd); out=$(realpath -m "$2"); assistant=""
[ -z "${3:-}" ] || assistant=$(realpath -m "$3")
for tool in xvfb-run trayer xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool not installed (scripts/packages.txt)" >&2; exit 1; }
done
root=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
XDG_RUNTIME_DIR="$home/run" QUARN_RUN_BIN="$bin" QUARN_TRAY_HOST=1 QUARN_URL_OPENER=/bin/true \
xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" bash -c '
    set -u
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    bash "$0/scripts/run.sh" >"$HOME/quarnhive.out" 2>&1 &
    run=$!
    # The first run shows the assistant once the start-up is done.
    for _ in $(seq 1 240); do
        xdotool search --onlyvisible --name Assistant >/dev/null 2>&1 && break
        # Before it the start-up asks whether to configure the page-render service: Esc says no
        # (to the question only, titled with the name of the program, never to the assistant).
        for w in $(xdotool search --onlyvisible --name "^Quarn Favorites\$" 2>/dev/null); do
            xdotool windowfocus --sync "$w" key Escape 2>/dev/null || true
        done
        sleep 0.5
    done
    sleep 2
    if [ -n "$3" ]; then import -window root "$3"; fi
    # The assistant is modal: close it (Esc) before the tray icon is clicked.
    for w in $(xdotool search --onlyvisible --name Assistant 2>/dev/null); do
        xdotool windowfocus --sync "$w" key Escape 2>/dev/null || true
    done
    for _ in $(seq 1 20); do
        xdotool search --onlyvisible --name Assistant >/dev/null 2>&1 || break
        sleep 0.5
    done
    # The icon is in the tray once trayer holds a child window of the manager.
    xdotool mousemove 12 12 click 3
    sleep 2
    import -window root "$1"
    xdotool key Escape
    "$2/Quarnhive" exit || true
    wait $run || true
' "$root" "$out" "$bin" "$assistant"
echo "screenshot: $out${assistant:+ and $assistant}"
