#!/usr/bin/env bash
# Draws the manual's pictures again: a frame of the demo game for the front page, and a frame of each
# manual example marked with a picture comment, all drawn headless by the host of BUILD_DIR (default
# build). The pictures land in docs/images/; commit them with the change that altered them.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
tidewell="$build_dir/src/tidewell"
[[ -x "$tidewell" ]] || { echo "build the host first: cmake --build $build_dir" >&2; exit 1; }
mkdir -p docs/images
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The demo game, its start-up screen gone and its panel up, with a fixed frame time so that the
# frame is the same on every machine.
"$tidewell" run --headless --frames 90 --fixed-dt 0.05 --uncapped --screen 640x360 \
  --persistent "$work/persistent" --frames-out "$work/demo" --frames-out-every 89 2>/dev/null
cp "$work/demo/frame-000090.png" docs/images/demo.png

python3 tests/docs/run_examples.py "$tidewell" . --pictures docs/images
ls -l docs/images
