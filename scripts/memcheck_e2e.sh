#!/usr/bin/env bash
# memcheck_e2e.sh <release-bin-folder> <e2e_tests binary> [gtest filter]: runs end-to-end tests with
# the favorites manager of a Release build under valgrind's memcheck. The tests start the programs
# of a folder (QUARN_E2E_BIN) that holds everything of <release-bin-folder>, but in which Quarnhive
# is a small script that runs the real program under memcheck. Fails when a test fails or when
# memcheck reports any error (an invalid read, write or free, a use of uninitialised memory...)
# that tests/e2e/memcheck.supp does not name; the reports are printed.
# Without a filter: the person's walk through the manager and the tray's windows opened over
# each other.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
    echo "usage: $0 <release-bin-folder> <e2e_tests binary> [gtest filter]" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
tests=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
filter=${3:-'ManagerOnADisplay.APersonAdds*:ManagerOnADisplay.TheTrayMenu*'}
if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed (it is in scripts/packages.txt)" >&2
    exit 1
fi
if [ ! -x "$bin/Quarnhive" ] || [ ! -x "$tests" ]; then
    echo "no $bin/Quarnhive or no $tests" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-memcheck.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/reports"
shopt -s dotglob nullglob
for f in "$bin"/*; do
    [ "$(basename "$f")" = Quarnhive ] || ln -s "$f" "$work/bin/"
done
# One report per process (%p); an error ends the program with code 42 at its exit, and the
# reports are read below as well, for a process that a test ended with a signal. Qt's regular
# expressions run without their compiler to machine code: that code reads whole words past a
# string's end, where memcheck sees uninitialised bytes it cannot tell from a fault.
cat >"$work/bin/Quarnhive" <<EOF
#!/bin/sh
export QT_ENABLE_REGEXP_JIT=0
exec valgrind --tool=memcheck --error-exitcode=42 --leak-check=no --num-callers=40 \\
    --suppressions="$root/tests/e2e/memcheck.supp" --gen-suppressions=all \\
    --log-file="$work/reports/memcheck.%p.log" "$bin/Quarnhive" "\$@"
EOF
chmod +x "$work/bin/Quarnhive"

status=0
QUARN_E2E_BIN="$work/bin" "$tests" --gtest_filter="$filter" || status=$?

reports=("$work"/reports/*.log)
if [ ${#reports[@]} -eq 0 ]; then
    echo "memcheck: Quarnhive was not started under memcheck" >&2
    [ $status -ne 0 ] || status=1
fi
for report in "${reports[@]}"; do
    # Each error memcheck reports starts with one of these lines (a crash too); a process forked
    # without a new program counts its parent's errors in its summary.
    if grep -qE '^==[0-9]+== (Invalid |Mismatched |Conditional jump|Use of uninitialised|Syscall param|Source and destination overlap|Argument .* has a fishy|Jump to the invalid|Process terminating)' "$report" ||
        grep -qE 'ERROR SUMMARY: [1-9]' "$report"; then
        echo "memcheck found errors in $(basename "$report"):" >&2
        cat "$report" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "memcheck: no errors in ${#reports[@]} run(s) of Quarnhive"
exit $status
