#!/usr/bin/env bash
# build.sh <build-dir> <Release|Debug> [extra cmake args...]: configures (once) and builds with Ninja and ccache.
# The cmake arguments count only when the folder is configured; a configured folder is never
# configured again. QUARN_BUILD_TARGETS (names separated by spaces) builds those targets only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; type=$2; shift 2
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
ccache -M 20G >/dev/null 2>&1 || true
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
fi
targets=()
for t in ${QUARN_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${QUARN_JOBS:-$(nproc)}" "${targets[@]}"
