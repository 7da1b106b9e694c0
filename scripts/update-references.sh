#!/usr/bin/env bash
# Plays the example game's play-through (tests/TidepoolPlayTest.cpp) in BUILD_DIR (default build) and
# writes its chosen frames as the new reference pictures in tests/reference/tidepool/. Look at them
# (and at git diff --stat) before committing.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
cmake --build "$build_dir" --target tidewell_tests
TIDEWELL_UPDATE_REFERENCES=1 DISPLAY= "$build_dir/tests/tidewell_tests" --gtest_filter='TidepoolPlay.*'
