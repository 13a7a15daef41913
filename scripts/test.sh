#!/usr/bin/env bash
# Sets everything up, builds the test build (Debug, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build-test" Debug -DQUARN_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen
cd "$root/build-test"
ctest --output-on-failure -j "$(nproc)" --timeout 600
