#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format (.clang-format) makes of it,
# and prints the command that fixes it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
# Many files per clang-format run and one run per core: starting clang-format once per file made
# this check take minutes on a busy machine.
rc=0
out=$(printf '%s\0' "${existing[@]}" | xargs -0 -r -n 40 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 >/dev/null) || rc=$?
mapfile -t bad < <(printf '%s\n' "$out" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
    echo "format: ${#bad[@]} file(s) differ from .clang-format:" >&2
    printf '  %s\n' "${bad[@]}" >&2
    echo "format: fix with:  clang-format -i ${bad[*]}" >&2
    exit 1
fi
if [ "$rc" -ne 0 ]; then
    echo "format: clang-format failed:" >&2
    printf '%s\n' "$out" | head -20 >&2
    exit 1
fi
echo "format: ${#existing[@]} files match .clang-format"
