#!/usr/bin/env bash
# Prints the cost per iteration of the host's way of doing things against a hand-written yardstick
# doing the same work: instructions counted by callgrind, and the time ratio measured by Google
# Benchmark (median of its repetitions), with each case's target ratio.
#   the binding: every case of bench/BindingCases.h against the hand-written binding of
#     bench/HandBinding.h (tidewell_bind_count, tidewell_bench BM_Bind/...)
#   the message path: the cases of bench/MessageCases.h, splitting + queueing + draining frames
#     against memcpy into fresh buffers, and delivery to a Lua handler against a hand-written
#     delivery (tidewell_net_count, tidewell_net_bench BM_Message/...)
# One table each per Lua: PUC Lua from a default build, LuaJIT with its compiler on and off from a
# build configured with -DTIDEWELL_LUAJIT=ON (there a target below 1.3 becomes 1.3).
# Instructions are counted with the cost of the case's empty loop taken off both sides, where the case
# has one. Exits non-zero when a case is over its target in instructions.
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

# table TITLE BUILD_DIR COUNTER [ARG]: counts the counter's cases under callgrind and prints them
# beside the time ratios already in $out/time.json; LUAJIT_TARGET, when set, is the least target.
table() {
    local title="$1" build_dir="$2" counter="$3" arg="${4:-}"
    rm -f "$out"/cg.*
    valgrind --tool=callgrind --collect-atstart=yes --callgrind-out-file="$out/cg.%p" \
        "$build_dir/bench/$counter" $arg >"$out/cases" 2>"$out/valgrind.log" || {
        cat "$out/valgrind.log" >&2
        exit 1
    }
    python3 - "$out" "$title" "${LUAJIT_TARGET:-}" "${TIME_SUFFIX:-}" <<'PY' || failed=$((failed + 1))
import glob, json, re, statistics, sys
out, title, jit_target, suffix = sys.argv[1:5]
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
        name = re.sub(r"(/repeats:\d+|/manual_time)+$", "", b["run_name"])
        times.setdefault(name.split("/", 1)[1], []).append(b["ratio"])
print(f"\n{title}")
print(f"{'case':30} {'hand Ir':>8} {'bound Ir':>8} {'Ir ratio':>8} {'time':>6} {'target':>7}")
over = 0
for line in open(out + "/cases"):
    idx, target, n, name = line.rstrip("\n").split("\t")
    n, target = int(n), float(target)
    if jit_target: target = max(target, float(jit_target))
    per = {side: (counts[f"{idx}:{side}:2"] - counts[f"{idx}:{side}:1"]) / n for side in ("hand", "bound")}
    if f"{idx}:empty:1" in counts:
        # The loop's own cost is nobody's: both sides are compared without it.
        empty = (counts[f"{idx}:empty:2"] - counts[f"{idx}:empty:1"]) / n
        per = {side: cost - empty for side, cost in per.items()}
    ratio = per["bound"] / per["hand"]
    t = times.get(name + suffix)
    tr = statistics.median(t) if t else float("nan")
    mark = "" if ratio <= target else "  over"
    over += ratio > target
    print(f"{name:30} {per['hand']:8.1f} {per['bound']:8.1f} {ratio:8.3f} {tr:6.2f} {target:7.2f}{mark}")
print(f"instructions per iteration (callgrind) and time ratio (median of 3); {over} case(s) over target in instructions")
sys.exit(1 if over else 0)
PY
}

for build_dir in "${dirs[@]}"; do
    cmake --build "$build_dir" --target tidewell_bind_count tidewell_bench tidewell_net_count tidewell_net_bench >/dev/null
    luajit=0
    grep -q '^TIDEWELL_LUAJIT:BOOL=ON' "$build_dir/CMakeCache.txt" && luajit=1

    "$build_dir/bench/tidewell_bench" --benchmark_filter='^BM_Bind/' --benchmark_min_time=0.2 \
        --benchmark_repetitions=3 --benchmark_format=json >"$out/time.json" 2>/dev/null
    if [ $luajit = 1 ]; then
        LUAJIT_TARGET=1.3 TIME_SUFFIX=/jit table "binding, LuaJIT, compiler on ($build_dir)" "$build_dir" tidewell_bind_count
        LUAJIT_TARGET=1.3 TIME_SUFFIX=/nojit table "binding, LuaJIT, compiler off (jit.off) ($build_dir)" "$build_dir" tidewell_bind_count nojit
    else
        table "binding, PUC Lua 5.1 ($build_dir)" "$build_dir" tidewell_bind_count
    fi

    "$build_dir/bench/tidewell_net_bench" --benchmark_filter='^BM_Message/' --benchmark_min_time=0.5 \
        --benchmark_repetitions=3 --benchmark_format=json >"$out/time.json" 2>/dev/null
    if [ $luajit = 1 ]; then
        LUAJIT_TARGET=1.3 table "message path, LuaJIT ($build_dir)" "$build_dir" tidewell_net_count
    else
        table "message path, PUC Lua 5.1 ($build_dir)" "$build_dir" tidewell_net_count
    fi
done
exit $((failed > 0))
