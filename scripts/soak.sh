#!/usr/bin/env bash
# Soak run of the demo game (not part of CI): the host runs headless against the demo game server,
# which answers a ping the game sends every frame (a message stream both ways), and every
# UPDATE_EVERY seconds a new resource revision is published on a local HTTP server and the game is
# restarted, so that it downloads the update, commits it and runs it (a player relaunching the game
# after an update). Every SAMPLE_EVERY seconds the host's resident memory and open descriptors are
# sampled; every frame's time comes from `run --profile`. Everything listens on 127.0.0.1 only.
#
#   scripts/soak.sh [SECONDS]          SECONDS: the whole run, default 3600
#
# Settings (environment): BUILD_DIR (default build), UPDATE_EVERY (180), SAMPLE_EVERY (5),
# WARMUP (30: seconds of each run left out of the growth figures), RSS_GROWTH_MB (16: allowed rise of
# resident memory over the second half of a run), FD_GROWTH (0: allowed rise of open descriptors,
# within a run and from the first run to the last), STORAGE_GROWTH_KB (1024: allowed rise of the
# persistent storage over all updates), FRAME_P99_FACTOR (3: allowed rise of the 99th-percentile
# frame time from the first run to the last), SOAK_DIR (default a new temporary folder, kept for
# its logs). Each run is one process: a longer UPDATE_EVERY watches one process for longer.
#
# It fails (exit 1) on growth past those limits, on a run that did not take its update or received
# no messages, and on a host that did not quit cleanly; the figures are printed either way.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
duration="${1:-${SOAK_SECONDS:-3600}}"
build_dir="${BUILD_DIR:-build}"
update_every="${UPDATE_EVERY:-180}"
sample_every="${SAMPLE_EVERY:-5}"
warmup="${WARMUP:-30}"
work="${SOAK_DIR:-$(mktemp -d /tmp/tidewell-soak.XXXXXX)}"
host="$root/$build_dir/src/tidewell"
server="$root/$build_dir/src/tidewell_demo_server"
package="$root/$build_dir/demo/StreamingAssets"
for f in "$host" "$server"; do [ -x "$f" ] || { echo "soak: $f is not built"; exit 1; }; done
[ -d "$package" ] || { echo "soak: $package is missing (build the demo first)"; exit 1; }
mkdir -p "$work/www" "$work/persistent" "$work/runs"
echo "soak: ${duration}s, an update every ${update_every}s, samples every ${sample_every}s, in $work"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
game_port=$(free_port)
http_port=$(free_port)

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$server" "$game_port" 2>"$work/game-server.log" &
pids+=($!)
python3 -m http.server "$http_port" --bind 127.0.0.1 --directory "$work/www" >"$work/http-server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$game_port") 2>/dev/null && break
  sleep 0.1
done

# Publishes revision 1.0.0.REV: the demo, pointed at this run's game server, with a ping every frame
# and a line every 600 frames counting the pongs; then the control file names it.
publish() {
  local rev=$1 dir="$work/www/res-$1"
  rm -rf "$dir"
  cp -r "$package" "$dir"
  rm -f "$dir/files.txt" "$dir/version.txt"
  sed -i "s/Scores.host, Scores.port = \"127.0.0.1\", 7788/Scores.host, Scores.port = \"127.0.0.1\", $game_port/" "$dir/lua/game/scores.lua"
  cat >>"$dir/lua/framework/luaMain.lua" <<EOF

-- Soak revision $rev: a ping every frame, the pongs counted.
local soakPongs, soakToken = 0, 0
local gameUpdate = luaMain.update
function luaMain:update()
  gameUpdate(self)
  if CNetworkManager.Inst:IsConnected() then
    soakToken = soakToken + 1
    local m = ByteBuffer.New()
    m:WriteShort(3)
    m:WriteInt(soakToken)
    CNetworkManager.Inst:SendMessage(m)
  end
  if Time.frameCount % 600 == 0 then print("soak: revision $rev, pongs " .. soakPongs) end
end
local gameRecieve = ProtocolManager.recieve
function ProtocolManager.recieve(buf)
  if buf:ReadShort() == 4 then
    soakPongs = soakPongs + 1
    return
  end
  buf.Position = 0
  gameRecieve(buf)
end
print("soak: running revision $rev")
EOF
  "$host" pack "$dir" --version "1.0.0.$rev" >/dev/null 2>&1
  printf '1.0.0.%s\n1.0.0.%s\nhttp://127.0.0.1:%s/res-%s\nhttp://127.0.0.1:%s/res-%s\n' \
    "$rev" "$rev" "$http_port" "$rev" "$http_port" "$rev" >"$work/www/update_control.txt.new"
  mv "$work/www/update_control.txt.new" "$work/www/update_control.txt"
}

samples="$work/samples.csv"
echo "run,seconds,rss_kb,fds" >"$samples"
failures=()
start=$(date +%s)
rev=1
run=0
while :; do
  now=$(date +%s)
  left=$((duration - (now - start)))
  [ "$left" -gt 0 ] || break
  rev=$((rev + 1))
  run=$((run + 1))
  publish "$rev"
  log="$work/runs/run-$run.log"
  "$host" run --headless --persistent "$work/persistent" \
    --update-url "http://127.0.0.1:$http_port/update_control.txt" \
    --profile "$work/runs/run-$run.csv" --log "$log" >/dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  length=$((left < update_every ? left : update_every))
  run_start=$(date +%s)
  while :; do
    sleep "$sample_every"
    kill -0 "$pid" 2>/dev/null || break
    t=$(($(date +%s) - run_start))
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
    echo "$run,$t,$rss,$fds" >>"$samples"
    [ "$t" -lt "$length" ] || break
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -INT "$pid"
    stop_sent=$(date +%s)
    status=0
    wait "$pid" || status=$?
    echo "soak: run $run (1.0.0.$rev) ran $((stop_sent - run_start))s, quit $(($(date +%s) - stop_sent))s after SIGINT, status $status"
  else
    status=0
    wait "$pid" || status=$?
    failures+=("run $run: the host ended by itself (status $status) before its time")
  fi
  [ "$status" -eq 0 ] || failures+=("run $run: the host exited with status $status (log $log)")
  grep -q "soak: running revision $rev\$" "$log" || failures+=("run $run: revision 1.0.0.$rev did not run (log $log)")
  storage_kb=$(du -sk "$work/persistent" | awk '{print $1}')
  first_storage_kb=${first_storage_kb:-$storage_kb}
  echo "soak: run $run: persistent storage ${storage_kb} KB"
done
if [ "$run" -gt 1 ] && [ $((storage_kb - first_storage_kb)) -gt $((${STORAGE_GROWTH_KB:-1024})) ]; then
  failures+=("persistent storage grew from ${first_storage_kb} KB to ${storage_kb} KB over $run updates")
fi

python3 - "$samples" "$work/runs" "$run" "$warmup" "${RSS_GROWTH_MB:-16}" "${FD_GROWTH:-0}" "${FRAME_P99_FACTOR:-3}" \
  "$work/failures.txt" <<'EOF'
import csv, os, re, sys
samples, runs_dir, runs, warmup, rss_mb, fd_growth, p99_factor, failures_out = sys.argv[1:]
runs, warmup, rss_mb, fd_growth, p99_factor = int(runs), int(warmup), float(rss_mb), int(fd_growth), float(p99_factor)
rows = [r for r in csv.DictReader(open(samples))]
fail = []
# Each run is a fresh process, so resident memory is compared within runs; across runs, what an
# update could leak is descriptors and storage (checked after the loop).
print("soak: run  samples  rss_first_mb  rss_last_mb  rss_max_mb  fds_first  fds_last  frames  p50_ms  p99_ms  max_ms  pongs")
steady, p99s = [], []
for run in range(1, runs + 1):
    mine = [r for r in rows if int(r["run"]) == run and int(r["seconds"]) >= warmup and int(r["rss_kb"]) > 0]
    frames = []
    path = os.path.join(runs_dir, f"run-{run}.csv")
    if os.path.exists(path):
        with open(path) as f:
            reader = csv.reader(f)
            header = next(reader, [])
            col = header.index("frame_ms") if "frame_ms" in header else 2
            frames = [float(r[col]) for r in reader if len(r) > col]
    frames_after = sorted(frames[60 * warmup:]) or sorted(frames) or [0.0]
    pct = lambda q: frames_after[min(len(frames_after) - 1, int(q * len(frames_after)))]
    pongs = 0
    log = os.path.join(runs_dir, f"run-{run}.log")
    if os.path.exists(log):
        for m in re.finditer(r"soak: revision \d+, pongs (\d+)", open(log, errors="replace").read()):
            pongs = int(m.group(1))
    if not mine:
        print(f"soak: {run:3d}  (no samples after the warm-up)")
        continue
    rss = [int(r["rss_kb"]) / 1024 for r in mine]
    fds = [int(r["fds"]) for r in mine]
    print(f"soak: {run:3d}  {len(mine):7d}  {rss[0]:12.1f}  {rss[-1]:11.1f}  {max(rss):10.1f}  {fds[0]:9d}  {fds[-1]:8d}"
          f"  {len(frames):6d}  {pct(0.5):6.2f}  {pct(0.99):6.2f}  {frames_after[-1]:6.1f}  {pongs:5d}")
    # A leak grows on: the second half of a run must stay within the limit of its middle. (A one-off
    # step while the game warms up - textures, the glyph atlas, the renderer's shaders - is not one.)
    middle = rss[len(rss) // 2]
    if max(rss[len(rss) // 2:]) - middle > rss_mb:
        fail.append(f"run {run}: resident memory rose by {max(rss[len(rss) // 2:]) - middle:.1f} MB in the second half of the run (limit {rss_mb:g})")
    if max(fds) - fds[0] > fd_growth:
        fail.append(f"run {run}: open descriptors rose from {fds[0]} to {max(fds)}")
    if pongs == 0 and len(frames) > 600:
        fail.append(f"run {run}: no pong was counted (the message stream did not flow)")
    steady.append((run, sorted(rss)[len(rss) // 2], fds[-1]))
    p99s.append(pct(0.99))
if len(steady) > 1:
    first, last = steady[0], steady[-1]
    if last[2] - first[2] > fd_growth:
        fail.append(f"open descriptors rose from {first[2]} (run {first[0]}) to {last[2]} (run {last[0]})")
    if p99s[0] > 0 and p99s[-1] > p99_factor * p99s[0] + 1.0:
        fail.append(f"99th-percentile frame time rose from {p99s[0]:.2f} ms to {p99s[-1]:.2f} ms")
with open(failures_out, "w") as f:
    f.write("".join(x + "\n" for x in fail))
EOF
mapfile -t growth <"$work/failures.txt"
failures+=("${growth[@]}")
if [ "${#failures[@]}" -gt 0 ]; then
  printf 'soak: FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "soak: passed ($run runs; logs in $work)"
