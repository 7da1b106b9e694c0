#!/usr/bin/env bash
# Cross-builds tidewell for arm64 in BUILD_DIR (default build-arm64) with warnings as errors and runs
# every test under qemu's user-mode emulator. Makes the sysroot first if it is missing
# (scripts/make-arm64-sysroot.sh; SYSROOT names it, default ~/.cache/tidewell/sysroot-arm64).
# JOBS bounds the parallel compiles and tests (default the machine's cores). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-arm64}"
jobs="${JOBS:-$(nproc)}"
export SYSROOT="$(realpath -m "${SYSROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/tidewell/sysroot-arm64}")"
scripts/make-arm64-sysroot.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=scripts/aarch64-linux-gnu.cmake \
  -DTIDEWELL_SYSROOT="$SYSROOT" -DTIDEWELL_WERROR=ON -DTIDEWELL_BENCH=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
# The software renderer crashes on multisampled targets under qemu's arm64 emulation: the emulated
# run draws single-sampled, and the multisampling tests are left to the native builds.
TIDEWELL_ANTIALIASING=0 ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
