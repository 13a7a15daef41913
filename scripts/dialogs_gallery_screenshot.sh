#!/usr/bin/env bash
# dialogs_gallery_screenshot.sh <quarn_dialogs_gallery> <out.png>: shows the manager's small dialogs
# on a virtual X server (Xvfb, no window manager) and saves a screenshot of the screen.
set -euo pipefail
gallery=$1; out=$2
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run not installed" >&2; exit 1
fi
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec xvfb-run -a -s "-screen 0 1060x620x24 -dpi 96" "$gallery" --screenshot "$out"
