#!/usr/bin/env bash
# The one list of Debian packages the project needs to build, run and test.
# Installs only what is missing; quiet and quick when everything is there.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config git lld ccache
  # engine dependencies
  zlib1g-dev libjpeg62-turbo-dev
  libogg-dev libvorbis-dev libtheora-dev
  libode-dev
  libopenal-dev libalut-dev
  liblua5.1-0-dev lua5.1
  libsdl2-dev libx11-dev libxrandr-dev
  libgl-dev libegl-dev libgl1-mesa-dri
  libucl-dev
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # independent checks used by tests
  python3 python3-pil libxml2-utils imagemagick xvfb xauth openbox xdotool vorbis-tools libtheora-bin iproute2
  # the glyph sheets of the packs' fonts, drawn at build time
  fonts-dejavu-core
  # benchmark anchors
  libpugixml-dev libglm-dev libssl-dev libfftw3-dev libcurl4-openssl-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
