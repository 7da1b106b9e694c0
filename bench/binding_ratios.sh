#!/usr/bin/env bash
# Prints the binding's instruction counts per iteration against the hand-written binding, counted by
# callgrind, with each case's target ratio. Usage: bench/binding_ratios.sh [BUILD_DIR] [nojit]
# BUILD_DIR (default build) must have been configured with benchmarks on; "nojit" turns LuaJIT's
# compiler off (a LuaJIT build: -DTIDEWELL_LUAJIT=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
mode="${2:-}"
cmake --build "$build_dir" --target tidewell_bind_count >/dev/null
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=yes --callgrind-out-file="$out/cg.%p" \
    "$build_dir/bench/tidewell_bind_count" $mode >"$out/cases" 2>"$out/valgrind.log" || {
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
failed = 0
print(f"{'case':30} {'hand':>8} {'bound':>8} {'ratio':>7} {'target':>7}")
for line in open(out + "/cases"):
    idx, target, n, name = line.rstrip("\n").split("\t")
    n, target = int(n), float(target)
    per = {}
    for side in ("hand", "bound"):
        per[side] = (counts[f"{idx}:{side}:2"] - counts[f"{idx}:{side}:1"]) / n
    ratio = per["bound"] / per["hand"]
    mark = "" if ratio <= target else "  over"
    failed += ratio > target
    print(f"{name:30} {per['hand']:8.1f} {per['bound']:8.1f} {ratio:7.3f} {target:7.2f}{mark}")
print(f"instructions per iteration; {failed} case(s) over target")
PY
