#!/usr/bin/env bash
# Installs what is missing, builds the player in Release and runs it in a window on a
# pack: the one given, or the sample game built from Content/. Without a display it
# runs headless, through SDL's offscreen video driver. For full screen, run the
# player itself: KVXEngine -f 1 PACK.
#
#   scripts/play.sh [PACK]
#
# QUARRION_PLAYER=path/to/KVXEngine runs an already built player (with its Resources/
# folder beside it) instead of building one.
set -euo pipefail

# The pack is named from where the user stands, before the script moves to the tree.
PACK=""
if [ $# -gt 0 ]; then
  PACK="$(realpath -m -- "$1")"
fi
cd "$(dirname "$0")/.."

scripts/deps.sh

if [ -n "${QUARRION_PLAYER:-}" ]; then
  PLAYER="$(realpath -- "$QUARRION_PLAYER")"
else
  BUILD_DIR="${BUILD_DIR:-build/release}"
  scripts/build-player.sh "$BUILD_DIR"
  PLAYER="$PWD/$BUILD_DIR/Shell/KVXEngine"
fi

if [ -z "$PACK" ]; then
  PACK="$(dirname "$PLAYER")/Resources/Sample.zqk"
fi
if [ ! -f "$PACK" ]; then
  echo "play: no pack at $PACK" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "play: DISPLAY is not set: running headless through SDL's offscreen video driver (Ctrl-C stops it)"
  export SDL_VIDEODRIVER=offscreen
fi
# A window rather than the player's full-screen default: the desktop stays at hand.
echo "play: $PLAYER -f 0 $PACK"
exec "$PLAYER" -f 0 "$PACK"
