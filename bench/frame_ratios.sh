#!/usr/bin/env bash
# Prints the instructions per frame (callgrind) of the cases of bench/FrameCases.h, the engine's side
# against its yardstick, with each case's target ratio. Exits non-zero when a case is over target.
# Usage: bench/frame_ratios.sh [BUILD_DIR]   (default: build; the benchmarks must be on)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cmake --build "$build_dir" --target tidewell_frame_count >/dev/null
valgrind --tool=callgrind --collect-atstart=yes --callgrind-out-file="$out/cg.%p" \
    "$build_dir/bench/tidewell_frame_count" >"$out/cases" 2>"$out/valgrind.log" || {
    cat "$out/valgrind.log" >&2
    exit 1
}
python3 - "$out" <<'PY'
import glob, re, sys
out = sys.argv[1]
counts = {}
for path in glob.glob(out + "/cg.*"):
    label = total = None
    for line in open(path, errors="replace"):
        m = re.match(r"desc: Trigger: Client Request: (\S+)", line)
        if m: label = m.group(1)
        m = re.match(r"(?:summary|totals): (\d+)", line)
        if m: total = int(m.group(1))
    if label and total is not None: counts[label] = total
print(f"{'case':26} {'yardstick Ir':>13} {'engine Ir':>12} {'ratio':>7} {'target':>7}")
over = 0
for line in open(out + "/cases"):
    idx, target, n, name = line.rstrip("\n").split("\t")
    n, target = int(n), float(target)
    per = {side: (counts[f"{idx}:{side}:2"] - counts[f"{idx}:{side}:1"]) / n for side in ("hand", "bound")}
    ratio = per["bound"] / per["hand"]
    over += ratio > target
    print(f"{name:26} {per['hand']:13.0f} {per['bound']:12.0f} {ratio:7.3f} {target:7.2f}{'  over' if ratio > target else ''}")
print(f"instructions per frame (callgrind); {over} case(s) over target")
sys.exit(1 if over else 0)
PY
