#!/usr/bin/env bash
# build_programs.sh [build-dir]: builds the programs users run, as Release, into <build-dir>/bin
# (default build/): the target quarn_programs and nothing else. A new build folder is configured
# without tests and benchmarks; one configured earlier (with tests) keeps its settings, and only
# the programs are built in it. scripts/run.sh and scripts/test.sh both build the programs here.
# The libraries compile in combined units, as in the test build (the same units, tested there),
# well under half the compile time of one unit a source file; measured times are in the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
QUARN_BUILD_TARGETS=quarn_programs bash "$root/scripts/build.sh" "$dir" Release -DQUARN_TESTS=OFF -DQUARN_BENCH=OFF \
    -DQUARN_UNITY_BUILD=ON
