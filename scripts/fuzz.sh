#!/usr/bin/env bash
# Runs every libFuzzer target of a TIDEWELL_FUZZ build (BUILD_DIR, default build-fuzz) over its
# seed corpus in fuzz/corpus/NAME for FUZZ_SECONDS seconds each (default 10). New inputs go to
# BUILD_DIR/fuzz-corpus/NAME, crashes to BUILD_DIR/fuzz-artifacts/. Extra arguments go to each fuzzer,
# and naming fuzzers in FUZZERS (space-separated) runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-10}"
fuzzers="${FUZZERS:-$(ls fuzz/corpus)}"
mkdir -p "$build_dir/fuzz-artifacts"
passed=0
failed=0
for name in $fuzzers; do
  exe="$build_dir/fuzz/$name"
  [ -x "$exe" ] || { echo "fuzz: $name is not built in $build_dir (configure with -DTIDEWELL_FUZZ=ON)"; exit 1; }
  work="$build_dir/fuzz-corpus/$name"
  mkdir -p "$work"
  log="$build_dir/fuzz-artifacts/$name.log"
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build_dir/fuzz-artifacts/$name-" "$@" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $name: $runs runs in ${seconds}s, no crash"
    passed=$((passed + 1))
  else
    echo "fuzz: $name FAILED; its log ($log) ends:"
    tail -40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
