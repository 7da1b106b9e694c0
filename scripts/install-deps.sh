#!/usr/bin/env bash
# Installs the Debian packages that building and testing tidewell needs (skips what is present).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config liblua5.1-0-dev lua-cjson-dev libasio-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev curl openjdk-17-jdk-headless libzip-dev zip
  libegl-dev libgles-dev libepoxy-dev libegl-mesa0 libgl1-mesa-dri libpng-dev libturbojpeg0-dev libfreetype-dev libfontconfig-dev libunibreak-dev libfribidi-dev fonts-dejavu-core fonts-noto-cjk fonts-freefont-ttf
  libsdl2-dev xvfb xauth xdotool
  zlib1g-dev clang libclang-rt-14-dev llvm libbullet-dev
  libluajit-5.1-dev valgrind libopenal-dev libvorbis-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
