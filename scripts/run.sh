#!/usr/bin/env bash
# Sets everything up, builds the programs and starts the favorites manager.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" Release
if [ -x "$root/build/bin/Quarnhive" ]; then
    exec "$root/build/bin/Quarnhive" "$@"
fi
echo "Built everything into $root/build/bin; the favorites manager Quarnhive is not part of the build yet."
