# Shared by the screenshot scripts that photograph the running manager (sourced, not run).
#
# Outside the X server: quarn_shot_home <repo> makes a throw-away HOME holding a Firefox profile
# with the bookmarks of tests/fixtures/bookmarks/firefox_used_profile, moves the XDG folders into
# it and gives the manager loopback ports of its own and its test channel (QUARN_TEST_CONTROL).
# The caller removes "$HOME" when done (it is in $shot_home).
#
# Inside the X server (the script's bash -c, with bin set):
#   quarn_shot_start_manager <trayer edge> <trayer align>: the gallery's --prepare imports the
#     profile's bookmarks, a small tray host (trayer) starts at that edge, then the manager, whose
#     start-up question (page-render service) is answered No, as a person would ($tray, $hive);
#   list: what the manager shows, from its test channel ("kind, text, x, y, w, h, extra..." lines);
#   centre <kind> <column> <value>: the centre of the first such item of the list on standard input;
#   quarn_shot_serve_page <html>: $HOME/pages/tokyo.html holds it, served on $QUARN_PAGE_PORT
#     (loopback) by a process whose id is in $pages;
#   quarn_shot_end_manager: "Quarnhive exit" (a termination signal when it does not end), the tray
#     host ended, the manager's errors shown.

quarn_shot_home() {
    local repo=$1
    shot_home=$(mktemp -d)
    local profile="$shot_home/.mozilla/firefox/fixture.default-esr"
    mkdir -p "$profile"
    cp "$repo/tests/fixtures/bookmarks/firefox_used_profile/places.sqlite" "$profile/"
    printf '[Profile0]\nName=default\nIsRelative=1\nPath=fixture.default-esr\nDefault=1\n' \
        > "$shot_home/.mozilla/firefox/profiles.ini"
    export HOME="$shot_home" XDG_CONFIG_HOME="$shot_home/.config" XDG_DATA_HOME="$shot_home/.local/share" \
        XDG_CACHE_HOME="$shot_home/.cache" XDG_RUNTIME_DIR="$shot_home/run"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    # Loopback ports of its own for the manager's local server (not the user's 8998) and the pages.
    export QUARN_LOCAL_SERVER_PORT=$((20000 + RANDOM % 20000))
    export QUARN_PAGE_PORT=$((20000 + RANDOM % 20000))
    export QT_QPA_PLATFORM=xcb
    export QUARN_TEST_CONTROL="$shot_home/control.sock"
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
}

list() {
    python3 -c "
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(20); s.connect(sys.argv[1]); s.sendall(b\"list\\n\")
data = b\"\"
while not data.endswith(b\".\\n\"):
    chunk = s.recv(65536)
    if not chunk: break
    data += chunk
sys.stdout.write(data.decode())" "$QUARN_TEST_CONTROL" 2>/dev/null
}

centre() {
    awk -F"\t" -v kind="$1" -v col="$2" -v want="$3" \
        '$1 == kind && $col == want { print int($3 + $5 / 2), int($4 + $6 / 2); exit }'
}

quarn_shot_start_manager() {
    "$bin/quarn_favorites_window_gallery" --prepare || { echo "the import failed" >&2; exit 1; }
    trayer --edge "$1" --align "$2" --widthtype pixel --width 48 --heighttype pixel --height 24 \
        --SetDockType false --expand false --transparent false --tint 0xdddddd &
    tray=$!
    sleep 1
    "$bin/Quarnhive" >"$HOME/quarnhive.out" 2>&1 &
    hive=$!
    # The start-up is done when the local server answers; then its question is answered No.
    local up=0
    for _ in $(seq 1 240); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$QUARN_LOCAL_SERVER_PORT") 2>/dev/null; then up=1; break; fi
        sleep 0.5
    done
    [ $up = 1 ] || { echo "the manager did not finish its start-up" >&2; cat "$HOME/quarnhive.out" >&2; }
    local no
    for _ in $(seq 1 120); do
        no=$(list | centre button 2 No)
        if [ -n "$no" ]; then xdotool mousemove --sync $no click 1; break; fi
        sleep 0.5
    done
    for _ in $(seq 1 60); do [ -z "$(list | centre button 2 No)" ] && break; sleep 0.5; done
}

quarn_shot_serve_page() {
    mkdir -p "$HOME/pages"
    printf "%s" "$1" > "$HOME/pages/tokyo.html"
    python3 -m http.server "$QUARN_PAGE_PORT" --bind 127.0.0.1 --directory "$HOME/pages" >/dev/null 2>&1 &
    pages=$!
}

quarn_shot_end_manager() {
    "$bin/Quarnhive" exit || true
    for _ in $(seq 1 120); do kill -0 $hive 2>/dev/null || break; sleep 0.5; done
    if kill -0 $hive 2>/dev/null; then
        echo "the manager did not end on \"Quarnhive exit\"" >&2
        kill -TERM $hive
    fi
    kill $tray 2>/dev/null || true
    grep -i "error\|terminate" "$HOME/quarnhive.out" >&2 || true
}
