#!/usr/bin/env bash
# ui_demo_screenshot.sh <quarn_skin_demo> <out.png>: shows the demo window of skinned controls on
# a virtual X server (Xvfb), saves a screenshot and checks its colours.
set -euo pipefail
demo=$1; out=$2
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run not installed" >&2; exit 1
fi
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec xvfb-run -a -s "-screen 0 1024x768x24" "$demo" --screenshot "$out"
