#!/usr/bin/env bash
# exchange_forms_screenshots.sh <quarn_exchangeforms_gallery> <folder> [--language FILE]: shows the
# exchange windows page by page on a virtual X server (Xvfb, no window manager) and saves a PNG of
# each page; further arguments go to the gallery.
set -euo pipefail
gallery=$1; out=$2
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run not installed" >&2; exit 1
fi
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$gallery" --screenshots "$out" "${@:3}"
