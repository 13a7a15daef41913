#!/usr/bin/env bash
# Sets everything up, builds the programs and starts the favorites manager.
# On a display without a system tray (a bare X server such as Xvfb) QUARN_TRAY_HOST=1 starts a
# small tray host (trayer) first, so that the manager's tray icon and menu can be reached. It is a
# dock with a strut along the top edge: a window manager keeps it above the other windows and
# leaves that band free of maximised windows.
# QUARN_RUN_BIN=<folder> starts the programs already built in that folder instead (no set-up, no
# build); the tests start the manager that way.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${QUARN_RUN_BIN:-}" ]; then
    bin=$(cd "$QUARN_RUN_BIN" && pwd)
else
    bash "$root/scripts/setup.sh"
    bash "$root/scripts/build_programs.sh" "$root/build"
    bin="$root/build/bin"
fi
if [ "${QUARN_TRAY_HOST:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    trayer --edge top --align left --widthtype pixel --width 48 --heighttype pixel --height 24 \
        --SetDockType true --SetPartialStrut true --expand false --transparent false --tint 0xdddddd &
    tray=$!
    trap 'kill $tray 2>/dev/null || true' EXIT
    # The manager puts its icon into the tray once the tray's window is there (up to 30 s).
    if command -v xdotool >/dev/null; then
        for _ in $(seq 1 60); do
            xdotool search --classname trayer >/dev/null 2>&1 && break
            sleep 0.5
        done
    else
        sleep 1
    fi
    "$bin/Quarnhive" "$@"
else
    exec "$bin/Quarnhive" "$@"
fi
