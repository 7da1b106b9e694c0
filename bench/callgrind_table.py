#!/usr/bin/env python3
"""Prints a table of a case counter's instructions under callgrind, the host's side against its
yardstick, with each case's target ratio; exits 1 when a case is over its target.

usage: callgrind_table.py OUT_DIR TITLE [--time TIME_JSON] [--time-suffix S] [--least-target X]
                          [--sides YARDSTICK,HOST] [--unit iteration]

OUT_DIR holds the counter's standard output as `cases` (one line a case: index, target, count,
name, tab-separated) and its callgrind files as cg.* (each named by the label of the client
request that dumped it: INDEX:SIDE:1 before the case's loop, INDEX:SIDE:2 after it; SIDE is hand,
bound or empty). A case with an empty loop has that loop's cost taken off both sides. With --time,
the median time ratio of each case (Google Benchmark JSON with a `ratio` counter) is shown beside.
"""
import argparse, glob, json, re, statistics, sys

args = argparse.ArgumentParser()
args.add_argument("out")
args.add_argument("title")
args.add_argument("--time")
args.add_argument("--time-suffix", default="")
args.add_argument("--least-target", type=float)
args.add_argument("--sides", default="hand,bound")
args.add_argument("--unit", default="iteration")
a = args.parse_args()
yardstick, host = a.sides.split(",")

counts = {}
for path in glob.glob(a.out + "/cg.*"):
    label = total = None
    for line in open(path, errors="replace"):
        m = re.match(r"desc: Trigger: Client Request: (\S+)", line)
        if m: label = m.group(1)
        m = re.match(r"(?:summary|totals): (\d+)", line)
        if m: total = int(m.group(1))
    if label and total is not None: counts[label] = total
times = {}
if a.time:
    for b in json.load(open(a.time))["benchmarks"]:
        if b.get("run_type") == "iteration" and "ratio" in b:
            name = re.sub(r"(/repeats:\d+|/manual_time)+$", "", b["run_name"])
            times.setdefault(name.split("/", 1)[1], []).append(b["ratio"])

print(f"\n{a.title}")
time_head = f" {'time':>6}" if a.time else ""
print(f"{'case':30} {yardstick + ' Ir':>12} {host + ' Ir':>12} {'Ir ratio':>8}{time_head} {'target':>7}")
over = 0
for line in open(a.out + "/cases"):
    idx, target, n, name = line.rstrip("\n").split("\t")
    n, target = int(n), float(target)
    if a.least_target: target = max(target, a.least_target)
    per = {side: (counts[f"{idx}:{side}:2"] - counts[f"{idx}:{side}:1"]) / n for side in ("hand", "bound")}
    if f"{idx}:empty:1" in counts:
        # The loop's own cost is nobody's: both sides are compared without it.
        empty = (counts[f"{idx}:empty:2"] - counts[f"{idx}:empty:1"]) / n
        per = {side: cost - empty for side, cost in per.items()}
    ratio = per["bound"] / per["hand"]
    cell = ""
    if a.time:
        t = times.get(name + a.time_suffix)
        cell = f" {statistics.median(t) if t else float('nan'):6.2f}"
    over += ratio > target
    print(f"{name:30} {per['hand']:12.1f} {per['bound']:12.1f} {ratio:8.3f}{cell} {target:7.2f}{'  over' if ratio > target else ''}")
timed = " and time ratio (median of 3)" if a.time else ""
print(f"instructions per {a.unit} (callgrind){timed}; {over} case(s) over target in instructions")
sys.exit(1 if over else 0)
