#!/usr/bin/env bash
# converter_gallery_screenshot.sh <quarn_converter_gallery> <folder> [--language FILE]: shows the
# converter's wizard page by page on a virtual X server (Xvfb, no window manager) and saves a
# picture of each page into the folder (--language: that file of the languages folder, such as
# Russian.ini, instead of the chosen one).
set -euo pipefail
gallery=$1; out=$2; shift 2
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run not installed" >&2; exit 1
fi
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" "$gallery" --screenshots "$out" "$@"
