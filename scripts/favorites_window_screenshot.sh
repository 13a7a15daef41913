#!/usr/bin/env bash
# favorites_window_screenshot.sh <quarn_favorites_window_gallery> <out.png>: the manager's start-up
# in a throw-away HOME holding a Firefox profile (tests/fixtures/bookmarks/firefox_used_profile),
# the Firefox bookmarks imported, the standalone favorites window on a virtual X server of
# 1280 x 800 (Xvfb, no window manager); saves a screenshot of the screen.
set -euo pipefail
gallery=$(realpath "$1"); out=$(realpath -m "$2")
repo=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run not installed" >&2; exit 1
fi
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
timeout 180 xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$gallery" --screenshot "$out"
