#!/usr/bin/env bash
# skin_gallery_screenshot.sh <quarn_skin_gallery> <out.png>: shows the skin gallery on a virtual
# X server (Xvfb, no window manager, no compositor) and saves a screenshot of it.
set -euo pipefail
gallery=$1; out=$2
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run not installed" >&2; exit 1
fi
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec xvfb-run -a -s "-screen 0 1280x1080x24 -dpi 96" "$gallery" --screenshot "$out"
