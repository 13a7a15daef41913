#!/usr/bin/env bash
# Sets everything up, builds the test build (Debug, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite, then the end-to-end suite once more against the Release programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/check_format.sh"
# The Release programs, as scripts/run.sh builds them for users, build beside the test build and its
# tests at the lowest priority: they take what the processors leave, most of it while the tests
# wait on Firebird, the browsers and their loopback peers.
mkdir -p "$root/build"
release_log="$root/build/build_programs.log"
setsid nice -n 19 bash "$root/scripts/build_programs.sh" "$root/build" >"$release_log" 2>&1 &
release=$!
trap 'kill -- -"$release" 2>/dev/null || true' EXIT
# Line tables only (-g1): sanitizer reports keep file and line, and the build is about a quarter
# faster than with full debug information. Combined units (QUARN_UNITY_BUILD) cost well under half
# the compile time of one unit a file; the Release programs compile in the same combined units.
bash "$root/scripts/build.sh" "$root/build-test" Debug -DQUARN_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DQUARN_UNITY_BUILD=ON
export QT_QPA_PLATFORM=offscreen
# The Firebird client keeps process-wide allocations until exit; leak reports of them are noise.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
cd "$root/build-test"
# Most tests wait on Firebird, Chromium or a loopback peer rather than compute, so at least four
# run at once even on a two-core machine.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
# A failed run prints its failures again at the end, where the log's tail shows them.
run_ctest() {
    ctest --output-on-failure -j "$jobs" --timeout 600 "$@" || {
        bash "$root/scripts/print_failed_tests.sh" .
        exit 8
    }
}
run_ctest
# The end-to-end suite again, against the Release programs: the sanitizers do not see damage done
# inside Qt, xcb or Firebird, and the Release build times differently.
if ! wait "$release"; then
    cat "$release_log"
    echo "test: the Release programs did not build" >&2
    exit 1
fi
QUARN_E2E_BIN="$root/build/bin" run_ctest -L '^e2e_tests$'
# The manager's walk and the tray's windows opened over each other once more, the converter's
# wizard and an install and removal of the buttons, with the Release programs under valgrind's
# memcheck: any invalid read, write or free, and any block a program loses for good, fails the run.
bash "$root/scripts/memcheck_e2e.sh" "$root/build/bin" ./bin/e2e_tests
# The control layer's tests run again under a real X server, where windows really activate and
# take the focus; they must pass the same as on the offscreen platform.
xvfb-run -a env QT_QPA_PLATFORM=xcb ./bin/ui_tests --gtest_brief=1
xvfb-run -a env QT_QPA_PLATFORM=xcb ./bin/skin_tests --gtest_brief=1
