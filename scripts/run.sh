#!/usr/bin/env bash
# Sets everything up, builds the programs and starts the favorites manager.
# On a display without a system tray (a bare X server such as Xvfb) QUARN_TRAY_HOST=1 starts a
# small tray host (trayer) first, so that the manager's tray icon and menu can be reached.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" Release
if [ ! -x "$root/build/bin/Quarnhive" ]; then
    echo "Built everything into $root/build/bin; the favorites manager Quarnhive is not part of the build yet."
    exit 0
fi
if [ "${QUARN_TRAY_HOST:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    trayer --edge top --align left --widthtype pixel --width 48 --heighttype pixel --height 24 \
        --SetDockType false --expand false --transparent false --tint 0xdddddd &
    tray=$!
    trap 'kill $tray 2>/dev/null || true' EXIT
    sleep 1
    "$root/build/bin/Quarnhive" "$@"
else
    exec "$root/build/bin/Quarnhive" "$@"
fi
