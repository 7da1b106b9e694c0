#!/usr/bin/env bash
# Prints the instructions per frame (callgrind) of the cases of bench/FrameCases.h, the engine's side
# against its yardstick, with each case's target ratio. Exits non-zero when a case is over target.
# Usage: bench/frame_ratios.sh [BUILD_DIR]   (default: build; the benchmarks must be on)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
source bench/callgrind_cases.sh
cmake --build "$build_dir" --target tidewell_frame_count >/dev/null
count_cases "$out" "$build_dir/bench/tidewell_frame_count"
python3 bench/callgrind_table.py "$out" "frame cases ($build_dir)" --sides yardstick,engine --unit frame
