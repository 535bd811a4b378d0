#!/usr/bin/env bash
# Installs the Debian packages m32vn builds and tests with. Idempotent: installs only
# what is missing, and runs apt-get update at most once.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  clang llvm libclang-rt-dev
  libsdl2-dev libasound2-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev libimgui-dev
  libvorbis-dev libsoxr-dev sound-theme-freedesktop espeak-ng sox
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev ffmpeg
  libfluidsynth-dev timgm6mb-soundfont
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 libspeechd-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
