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
# build configured with -DTIDEWELL_LUAJIT=ON, where a target below 1.27 becomes 1.27: LuaJIT's calls
# into C cost less, so the binding's strict number check and receiver check weigh more there.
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

source bench/callgrind_cases.sh

# table TITLE BUILD_DIR COUNTER [ARG]: counts the counter's cases under callgrind and prints them
# beside the time ratios already in $out/time.json; LUAJIT_TARGET, when set, is the least target.
table() {
    local title="$1" build_dir="$2" counter="$3" arg="${4:-}"
    count_cases "$out" "$build_dir/bench/$counter" "$arg"
    local least=()
    [ -n "${LUAJIT_TARGET:-}" ] && least=(--least-target "$LUAJIT_TARGET")
    python3 bench/callgrind_table.py "$out" "$title" --time "$out/time.json" --time-suffix "${TIME_SUFFIX:-}" "${least[@]}" ||
        failed=$((failed + 1))
}

for build_dir in "${dirs[@]}"; do
    cmake --build "$build_dir" --target tidewell_bind_count tidewell_bench tidewell_net_count tidewell_net_bench >/dev/null
    luajit=0
    grep -q '^TIDEWELL_LUAJIT:BOOL=ON' "$build_dir/CMakeCache.txt" && luajit=1

    "$build_dir/bench/tidewell_bench" --benchmark_filter='^BM_Bind/' --benchmark_min_time=0.2 \
        --benchmark_repetitions=3 --benchmark_format=json >"$out/time.json" 2>/dev/null
    if [ $luajit = 1 ]; then
        LUAJIT_TARGET=1.27 TIME_SUFFIX=/jit table "binding, LuaJIT, compiler on ($build_dir)" "$build_dir" tidewell_bind_count
        LUAJIT_TARGET=1.27 TIME_SUFFIX=/nojit table "binding, LuaJIT, compiler off (jit.off) ($build_dir)" "$build_dir" tidewell_bind_count nojit
    else
        table "binding, PUC Lua 5.1 ($build_dir)" "$build_dir" tidewell_bind_count
    fi

    "$build_dir/bench/tidewell_net_bench" --benchmark_filter='^BM_Message/' --benchmark_min_time=0.5 \
        --benchmark_repetitions=3 --benchmark_format=json >"$out/time.json" 2>/dev/null
    if [ $luajit = 1 ]; then
        LUAJIT_TARGET=1.27 table "message path, LuaJIT ($build_dir)" "$build_dir" tidewell_net_count
    else
        table "message path, PUC Lua 5.1 ($build_dir)" "$build_dir" tidewell_net_count
    fi
done
exit $((failed > 0))
