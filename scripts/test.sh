#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

scripts/deps.sh

# Lets ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

# Marks the start of each phase with the time, to show where CI's time goes.
phase() { echo "=== $(date -u +%T) $*"; }

BUILD_DIR="${BUILD_DIR:-build/test}"
JOBS="${JOBS:-$(nproc)}"

# Builds a tree with the libraries and the test sources compiled in batches, which is
# several times faster from clean. Should two sources of one batch clash (a name each
# keeps to itself), the test sources are built again one by one, or, for a batch of the
# libraries, everything is; either only costs time. A compile error stops the script at
# once, its error shown: when the build fails, each source of every batch that failed is
# compiled alone, and only if they all compile (a clash, which building without batches
# gets past) is the tree built again. Line tables (-g1) are all the sanitizers' reports
# need.
build_tree() {
  local dir="$1" targets="$2"; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DQUARRION_UNITY=ON -DQUARRION_UNITY_TESTS=ON "$@"
  local log="$dir/build.log"
  for _ in 1 2 3; do
    # shellcheck disable=SC2086 # the targets are a list
    if cmake --build "$dir" -j "$JOBS" ${targets:+--target $targets} 2>&1 | tee "$log"; then
      return
    fi
    if ! scripts/check-includes.py -j "$JOBS" --failed-batches "$log" "$dir"; then
      phase "stopped: the build of $dir failed (the error is above)"
      exit 1
    fi
    if grep '^FAILED: ' "$log" | grep -qv 'Tests\.dir/Unity/'; then
      echo "*** Sources of a batch of the libraries clash; building source by source." >&2
      cmake -S . -B "$dir" -DQUARRION_UNITY=OFF
    else
      echo "*** Sources of a batch of the tests clash; building the test sources one by one." >&2
      cmake -S . -B "$dir" -DQUARRION_UNITY_TESTS=OFF
    fi
  done
  exit 1
}

# The benchmarks are built by the clang tree below, where they cost a fraction.
phase "build: sanitizers"
build_tree "$BUILD_DIR" "" -DQUARRION_SANITIZE=ON -DQUARRION_BENCH=OFF

# The player as scripts/play.sh builds it (scripts/build-player.sh: Release, every source
# compiled on its own, the player and its packs only), with every warning an error,
# before the long test phases: a source that misses an include fails here as it would in
# a new user's first play.sh, and the optimiser's flow analysis and inlining find what
# the builds with little or no optimisation do not.
RELEASE_BUILD_DIR="${RELEASE_BUILD_DIR:-build/release-check}"
phase "build: the player as users build it"
JOBS="$JOBS" scripts/build-player.sh --warnings-as-errors "$RELEASE_BUILD_DIR"

# The test sources, which the builds compile only in batches, each compiled on its own
# by clang to its syntax only, warnings as errors (with the test program's precompiled
# header, as in every build of it); then the library code that only assertions and the
# sanitizers compile (assert expressions, the sanitizers' branches), which the player's
# build leaves out and the other builds compile only in batches: the sources and headers
# holding it, each alone. The tree is configured with the sanitizer tree's flags, never
# built.
INCLUDES_BUILD_DIR="${INCLUDES_BUILD_DIR:-build/includes}"
phase "check: every source includes what it uses"
CC=clang CXX=clang++ cmake -S . -B "$INCLUDES_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARRION_UNITY=OFF \
  -DQUARRION_TESTS=ON -DQUARRION_BENCH=OFF -DQUARRION_SANITIZE=ON >/dev/null
scripts/check-includes.py -j "$JOBS" "$INCLUDES_BUILD_DIR" Tests
scripts/check-includes.py -j "$JOBS" --debug-code "$INCLUDES_BUILD_DIR" EngineCore ClientCore Platform Shell

# Tests never touch the real home folder of whoever runs them.
TEST_HOME="$(mktemp -d)"
trap 'rm -rf "$TEST_HOME"' EXIT
export HOME="$TEST_HOME" XDG_DATA_HOME="$TEST_HOME/.local/share"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
# Leaks inside system libraries (Mesa, SDL, OpenAL Soft) are suppressed; ours are not.
export LSAN_OPTIONS="suppressions=$ROOT/Tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1

cd "$BUILD_DIR"
phase "tests: sanitizers"
# Every test carries its time limit, set once in Tests/Support/TestTimeLimit.h.
ctest --output-on-failure -j "$JOBS"

# The engine, every fuzz target and the benchmarks once more, built by clang in
# batches, then each fuzz target run over its seed corpus: code only g++ takes cannot
# land unseen. The replays under the sanitizers are the g++ build's above, so this
# build goes without them and without optimisation or debug information, which would
# only cost time here (the benchmarks are built, not run, by this script).
CLANG_BUILD_DIR="${CLANG_BUILD_DIR:-build/clang}"
cd "$ROOT"
phase "build: clang"
CC=clang CXX=clang++ build_tree "$CLANG_BUILD_DIR" "FuzzTargets Benchmarks" -DQUARRION_BENCH=ON \
  -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
phase "tests: clang fuzz replays"
(cd "$CLANG_BUILD_DIR" && ctest --output-on-failure -j "$JOBS" -R '^Fuzz\.')

# The suites that run threads once more under ThreadSanitizer, which cannot be combined
# with the sanitizers above: a second build tree, of their test program only.
TSAN_BUILD_DIR="${TSAN_BUILD_DIR:-build/tsan}"
cd "$ROOT"
phase "build: thread sanitizer"
build_tree "$TSAN_BUILD_DIR" QuarrionThreadTests -DQUARRION_TSAN=ON -DQUARRION_BENCH=OFF
cd "$TSAN_BUILD_DIR"
phase "tests: thread sanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/Tests/tsan.supp" \
  ctest --output-on-failure -j "$JOBS" -R '^(FileManager|Thread|SlotPool|ArenaBlock|XMLArena|StringThreads|MemoryThreads|DVProcessor|MovieFixture|MovieAudio|SNDConverterThread|SNDMicrophone|GFXParticleSystemUpdater|HTTPThreads|CacheThreads|ZQBINThreads|ZQBINPythonPeer|ZQBINVoiceReconnect)'
phase "done"
