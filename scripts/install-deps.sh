#!/usr/bin/env bash
# Installs the Debian packages that building and testing tidewell needs (skips what is present).
# --target-packages prints the libraries' packages and installs nothing.
set -euo pipefail
# The libraries the host builds against and runs with: installed here for the machine's own CPU, and
# unpacked for arm64 into the cross-build's sysroot by scripts/make-arm64-sysroot.sh.
# Fonts: DejaVu (Latin, Cyrillic, Greek, Arabic, Hebrew), Noto CJK (Chinese, Japanese, Korean in one
# collection), FreeFont (Devanagari with its shaping tables), Loma (a small sans Thai whose marks sit
# on their letters) and Symbola (monochrome emoji: colour emoji fonts are bitmaps labels do not draw).
target_packages=(libc6-dev libstdc++-12-dev liblua5.1-0-dev lua-cjson-dev libasio-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless libzip-dev
  libegl-dev libgles-dev libepoxy-dev libegl-mesa0 libgl1-mesa-dri libpng-dev libturbojpeg0-dev libfreetype-dev
  libfontconfig-dev libunibreak-dev libfribidi-dev libharfbuzz-dev libopenal-dev libvorbis-dev
  libsdl2-dev zlib1g-dev libbullet-dev libluajit-5.1-dev
  fonts-dejavu-core fonts-noto-cjk fonts-freefont-ttf fonts-tlwg-loma-ttf fonts-symbola)
# The tools: compilers (the arm64 cross compiler, the user-mode emulator and the sysroot maker too),
# the virtual display and the test helpers (the fonts are among the target packages, so the
# emulated tests find them in the sysroot too).
tool_packages=(build-essential cmake ninja-build pkg-config curl zip python3 xvfb xauth xdotool
  clang libclang-rt-14-dev llvm valgrind
  g++-aarch64-linux-gnu qemu-user-static mmdebstrap)
if [ "${1:-}" = "--target-packages" ]; then
  echo "${target_packages[@]}"
  exit 0
fi
packages=("${target_packages[@]}" "${tool_packages[@]}")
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
