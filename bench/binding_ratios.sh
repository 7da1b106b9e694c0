#!/usr/bin/env bash
# Prints the binding's cost per iteration against the hand-written binding (bench/HandBinding.h) for
# every case of bench/BindingCases.h: instructions counted by callgrind, and the time ratio measured
# by Google Benchmark (tidewell_bench, median of its repetitions), with each case's target ratio.
# One table per Lua: PUC Lua from a default build, LuaJIT with its compiler on and off from a build
# configured with -DTIDEWELL_LUAJIT=ON (there the target is 1.3 for every case).
# Usage: bench/binding_ratios.sh [BUILD_DIR...]   (default: build, and build-jit when it exists)
# Build directories must have the benchmarks on (TIDEWELL_BENCH, the default).
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
if [ ${#dirs[@]} -eq 0 ]; then
    dirs=(build)
    [ -d build-jit ] && dirs+=(build-jit)
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
failed=0
for build_dir in "${dirs[@]}"; do
    cmake --build "$build_dir" --target tidewell_bind_count tidewell_bench >/dev/null
    if grep -q '^TIDEWELL_LUAJIT:BOOL=ON' "$build_dir/CMakeCache.txt"; then modes=(jit nojit); else modes=(puc); fi
    "$build_dir/bench/tidewell_bench" --benchmark_filter='^BM_Bind/' --benchmark_min_time=0.2 \
        --benchmark_repetitions=3 --benchmark_format=json >"$out/time.json" 2>/dev/null
    for mode in "${modes[@]}"; do
        rm -f "$out"/cg.*
        arg=""
        [ "$mode" = nojit ] && arg=nojit
        valgrind --tool=callgrind --collect-atstart=yes --callgrind-out-file="$out/cg.%p" \
            "$build_dir/bench/tidewell_bind_count" $arg >"$out/cases" 2>"$out/valgrind.log" || {
            cat "$out/valgrind.log" >&2
            exit 1
        }
        python3 - "$out" "$mode" "$build_dir" <<'PY' || failed=$((failed + 1))
import glob, json, re, statistics, sys
out, mode, build_dir = sys.argv[1:4]
counts = {}
for path in glob.glob(out + "/cg.*"):
    label = total = None
    for line in open(path, errors="replace"):
        m = re.match(r"desc: Trigger: Client Request: (\S+)", line)
        if m: label = m.group(1)
        m = re.match(r"(?:summary|totals): (\d+)", line)
        if m: total = int(m.group(1))
    if label and total is not None: counts[label] = total
times = {}
for b in json.load(open(out + "/time.json"))["benchmarks"]:
    if b.get("run_type") == "iteration" and "ratio" in b:
        times.setdefault(re.sub(r"(/repeats:\d+|/manual_time)+$", "", b["run_name"]), []).append(b["ratio"])
title = {"puc": "PUC Lua 5.1", "jit": "LuaJIT, compiler on", "nojit": "LuaJIT, compiler off (jit.off)"}[mode]
print(f"\n{title} ({build_dir})")
print(f"{'case':30} {'hand Ir':>8} {'bound Ir':>8} {'Ir ratio':>8} {'time':>6} {'target':>7}")
over = 0
for line in open(out + "/cases"):
    idx, target, n, name = line.rstrip("\n").split("\t")
    n, target = int(n), float(target)
    if mode != "puc": target = 1.3
    per = {side: (counts[f"{idx}:{side}:2"] - counts[f"{idx}:{side}:1"]) / n for side in ("hand", "bound")}
    ratio = per["bound"] / per["hand"]
    suffix = "" if mode == "puc" else "/" + mode
    t = times.get(f"BM_Bind/{name}{suffix}")
    tr = statistics.median(t) if t else float("nan")
    mark = "" if ratio <= target else "  over"
    over += ratio > target
    print(f"{name:30} {per['hand']:8.1f} {per['bound']:8.1f} {ratio:8.3f} {tr:6.2f} {target:7.2f}{mark}")
print(f"instructions per iteration (callgrind) and time ratio (median of 3); {over} case(s) over target in instructions")
sys.exit(1 if over else 0)
PY
    done
done
exit $((failed > 0))
