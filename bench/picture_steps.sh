#!/usr/bin/env bash
# Runs the picture steps benchmark of one build folder and prints each step
# per frame and the ratios, with their targets where one is set:
#   bench/picture_steps.sh [BUILD_DIR [benchmark options...]]
# Medians of a few repetitions, run in random order so that a busy spell of
# the machine does not fall on one benchmark only. With TAVO_BENCH_RATIOS=FILE
# each ratio is also appended to FILE as one tab-separated line (benchmark,
# ratio, target, figure), from which bench/run prints its table.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
out=$(mktemp)
context=$(mktemp)
trap 'rm -f "$out" "$context"' EXIT
"$dir/bench/picture_steps_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null 2>"$context"
grep -v WARNING "$context" || true
python3 - "$out" "${TAVO_BENCH_RATIOS:-}" <<'PY'
import json, sys

scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
with open(sys.argv[1]) as f:
    data = json.load(f)
t = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name", "median") == "median":
        t[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]

print("picture steps, median ns per frame (cold: source not in cache)")
for name, ns in sorted(t.items()):
    print(f"  {name:<38} {ns:>12,.0f}")

ratios_file = open(sys.argv[2], "a") if sys.argv[2] else None

def show(label, r, target=None):
    verdict = "" if target is None else (f"  (target <= {target}: " + ("met" if r <= target else "NOT met") + ")")
    print(f"  {label:<52} {r:6.2f}{verdict}")
    if ratios_file:
        ratios_file.write(f"picture_steps\t{label}\t{'' if target is None else f'<= {target}'}\t{r:.2f}\n")

def ratio(label, a, b, target=None):
    if a in t and b in t:
        show(label, t[a] / t[b], target)

print("ratios")
for cold in (0, 1):
    for b in data["benchmarks"]:
        if b["run_name"] == f"BM_LivePathPaired/cold:{cold}/manual_time" and b.get("aggregate_name") == "median":
            show("live frame / memcpy, in turns, " + ("cold" if cold else "warm"), b["path_over_memcpy"], 7.0)
ratio("rotation / libyuv RotatePlane270, warm", "BM_RotateCClock/cold:0", "BM_LibyuvRotatePlane270/cold:0", 1.0)
ratio("rotation / libyuv RotatePlane270, cold", "BM_RotateCClock/cold:1", "BM_LibyuvRotatePlane270/cold:1", 1.0)
ratio("live frame / memcpy, warm", "BM_LivePath/cold:0/marks:0", "BM_FrameMemcpy/cold:0", 7.0)
ratio("live frame / memcpy, cold", "BM_LivePath/cold:1/marks:0", "BM_FrameMemcpy/cold:1", 7.0)
ratio("live frame cold / memcpy warm", "BM_LivePath/cold:1/marks:0", "BM_FrameMemcpy/cold:0", 7.0)
ratio("live frame, grid and saturation on / memcpy, warm", "BM_LivePath/cold:0/marks:1", "BM_FrameMemcpy/cold:0", 7.0)
ratio("plain live frame / memcpy, warm", "BM_LivePathPlain/cold:0/marks:0", "BM_FrameMemcpy/cold:0")
ratio("plain live frame / memcpy, cold", "BM_LivePathPlain/cold:1/marks:0", "BM_FrameMemcpy/cold:1")
ratio("plain rotation / libyuv, warm", "BM_RotateCClockPlain/cold:0", "BM_LibyuvRotatePlane270/cold:0")
PY
