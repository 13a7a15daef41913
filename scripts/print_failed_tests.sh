#!/usr/bin/env bash
# Prints the output of the tests that failed in the last ctest run of a build folder once more,
# at the end of the log, where a reader of only the log's tail sees why they failed: each failed
# test's gtest failure lines first, then the last lines of its output.
# Usage: print_failed_tests.sh <build folder> [lines per test]
set -uo pipefail
build=${1:?build folder}
lines=${2:-80}
log="$build/Testing/Temporary/LastTest.log"
failed="$build/Testing/Temporary/LastTestsFailed.log"
[ -s "$failed" ] && [ -f "$log" ] || exit 0
while IFS= read -r entry; do
    number=${entry%%:*}
    output=$(awk -v n="$number" '
        $0 ~ "^" n "/[0-9]+ Testing: " { inside = 1 }
        inside && /^<end of output>$/ { inside = 0 }
        inside { print }' "$log")
    echo "==================== failed: ${entry#*:}"
    # gtest's own failure lines with the lines after each: file, line, expected and actual.
    grep -A4 -E 'Failure$|^\[  FAILED  \]|ERROR: AddressSanitizer|runtime error:' <<<"$output" | head -n 60
    echo "-------------------- its last $lines lines"
    tail -n "$lines" <<<"$output"
done <"$failed"
