#!/usr/bin/env bash
# Builds the player and its packs as users get them: Release, every source compiled on
# its own (never in batches, which hide a source that misses an include), without the
# tests or the benchmarks. scripts/play.sh builds the player with it and scripts/test.sh
# checks that build, so the two cannot differ.
#
#   scripts/build-player.sh [--warnings-as-errors] BUILD_DIR
#
# JOBS sets the compiler processes (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."

WARNINGS_AS_ERRORS=OFF
if [ "${1:-}" = "--warnings-as-errors" ]; then
  WARNINGS_AS_ERRORS=ON
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: scripts/build-player.sh [--warnings-as-errors] BUILD_DIR" >&2
  exit 2
fi
BUILD_DIR="$1"

# Lets ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Every setting that decides how the sources compile is given, so that a folder
# configured otherwise before is built this way all the same.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARRION_UNITY=OFF \
  -DQUARRION_TESTS=OFF -DQUARRION_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR="$WARNINGS_AS_ERRORS" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target KVXEngine PlayerContent
