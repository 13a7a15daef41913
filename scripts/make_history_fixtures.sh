#!/usr/bin/env bash
# make_history_fixtures.sh [out-dir]: makes the browser-history fixtures of tests/fixtures/history
# with the real browsers (Debian's firefox-esr and chromium), each in a throw-away HOME and profile.
#
# A small web site on a loopback port serves pages that move on by themselves (a script sets
# location.href after 1.5 s) along one plan, so a single tab visits
#     /alpha 4 times, /beta 3 times, /gamma, /Gamma, /delta and /done once each
# in this order: alpha beta alpha gamma alpha beta alpha Gamma beta delta done.
# Each browser is then stopped with SIGTERM; its history database is checkpointed and compacted
# with sqlite3 (VACUUM with 4 KiB pages), which keeps the browser's own rows and schema.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/tests/fixtures/history}
work=$(mktemp -d)
port=${HISTORY_FIXTURE_PORT:-18731}
site_pid=""
cleanup() {
    [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

cat >"$work/site.py" <<'EOF'
import http.server, sys, threading
PLAN = sys.argv[2].split(',')
step = 0
lock = threading.Lock()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global step
        if self.path == '/favicon.ico':
            self.send_response(404); self.end_headers(); return
        name = self.path.strip('/') or 'index'
        with lock:
            nxt = PLAN[step] if step < len(PLAN) else None
            step += 1
        script = ("<script>setTimeout(function(){location.href='%s';}, 1500);</script>" % nxt) if nxt else ""
        body = ("<!doctype html><html><head><meta charset='utf-8'><title>Page %s</title></head>"
                "<body><h1>%s</h1>%s</body></html>" % (name, name, script)).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        sys.stderr.write(self.path + "\n"); sys.stderr.flush()
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
EOF

plan=/beta,/alpha,/gamma,/alpha,/beta,/alpha,/Gamma,/beta,/delta,/done
start_site() {
    : >"$work/site.log"
    python3 "$work/site.py" "$port" "$plan" 2>"$work/site.log" &
    site_pid=$!
    for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.2; done
    : >"$work/site.log"
}
stop_site() { kill "$site_pid"; wait "$site_pid" 2>/dev/null || true; site_pid=""; }
# Waits until the site served /done (the end of the plan), at most 90 s.
wait_plan() {
    for _ in $(seq 450); do grep -qx /done "$work/site.log" && return 0; sleep 0.2; done
    echo "the browser did not finish the plan" >&2; return 1
}
compact() { # compact <source database> <target>
    cp "$1" "$work/copy.sqlite"
    [ -f "$1-wal" ] && cp "$1-wal" "$work/copy.sqlite-wal"
    sqlite3 "$work/copy.sqlite" "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;" >/dev/null
    rm -f "$2"
    sqlite3 "$work/copy.sqlite" "PRAGMA page_size=4096; VACUUM"
    cp "$work/copy.sqlite" "$2"
    rm -f "$work"/copy.sqlite*
}

# Firefox: a new profile with a user.js that keeps the first start quiet.
start_site
mkdir -p "$work/ff/profile"
cat >"$work/ff/profile/user.js" <<'EOF'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("browser.aboutwelcome.enabled", false);
EOF
HOME="$work/ff" firefox-esr --headless --no-remote --profile "$work/ff/profile" \
    "http://127.0.0.1:$port/alpha" >"$work/ff.log" 2>&1 &
browser=$!
wait_plan
sleep 15 # Firefox writes visits and their frecency in batches, some seconds later
kill -TERM "$browser"; wait "$browser" 2>/dev/null || true
stop_site
compact "$work/ff/profile/places.sqlite" "$out/firefox_places.sqlite"

# Chromium: a new profile (user data folder).
start_site
HOME="$work/ch" chromium --headless=new --no-sandbox --user-data-dir="$work/ch/ud" \
    --disable-background-networking --disable-component-update --disable-sync --no-first-run \
    --disable-gpu "http://127.0.0.1:$port/alpha" >"$work/ch.log" 2>&1 &
browser=$!
wait_plan
sleep 15
kill -TERM "$browser"; wait "$browser" 2>/dev/null || true
stop_site
compact "$work/ch/ud/Default/History" "$out/chromium_History"

ls -l "$out"
