#!/usr/bin/env bash
# Builds tidewell in BUILD_DIR (default build) with warnings as errors and runs every test.
# Extra arguments go to CMake, for example -DTIDEWELL_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DTIDEWELL_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
