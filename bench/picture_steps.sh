#!/usr/bin/env bash
# Runs the picture steps benchmark of one build folder and prints its goals:
#   bench/picture_steps.sh [BUILD_DIR [benchmark options...]]
# Each goal is a ratio of two steps timed in turns within one run (the
# whole live path over a frame memcpy, our rotation over libyuv's), both
# with source and destination out of the cache, at the camera's rate of a
# frame every 66 ms; printed as the min, median and max of the repetitions,
# with the verdict on the median. The single steps, warm and cold, stay in
# the benchmark's own output (BUILD_DIR/bench-logs/picture_steps.json under
# bench/run). With TAVO_BENCH_RATIOS=FILE each goal is also appended to
# FILE as one tab-separated line (benchmark, ratio, target, min, median,
# max), from which bench/run prints its table.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
out=${TAVO_PICTURE_STEPS_JSON:-$(mktemp)}
context=$(mktemp)
trap 'rm -f "$context"; [ -n "${TAVO_PICTURE_STEPS_JSON:-}" ] || rm -f "$out"' EXIT
"$dir/bench/picture_steps_bench" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null 2>"$context"
grep -v WARNING "$context" || true
python3 - "$out" "${TAVO_BENCH_RATIOS:-}" <<'PY'
import json, sys

with open(sys.argv[1]) as f:
    data = json.load(f)
runs = {}
for b in data["benchmarks"]:
    if b.get("run_type") == "iteration" and not b.get("error_occurred"):
        # By name and arguments, without the run's settings.
        runs.setdefault("/".join(b["run_name"].split("/")[:2]), []).append(b)

ratios_file = open(sys.argv[2], "a") if sys.argv[2] else None
print("picture steps: goals, min / median / max of the repetitions")
for run, key, label, target in (
    ("BM_PathPaired/mode:2", "path_over_memcpy",
     "live frame path / frame memcpy, cold, at the live rate", 4.0),
    ("BM_PathPaired/mode:2", "rotate_over_libyuv",
     "rotation / libyuv RotatePlane270, cold, at the live rate", 1.0),
):
    values = sorted(b[key] for b in runs.get(run, []) if key in b)
    if len(values) < 3:
        print(f"  {label:<58} not measured")
        continue
    lo, mid, hi = values[0], values[len(values) // 2], values[-1]
    verdict = "met" if mid <= target else "NOT met"
    print(f"  {label:<58} {lo:6.2f} {mid:6.2f} {hi:6.2f}  (target <= {target}: {verdict})")
    if ratios_file:
        ratios_file.write(f"picture_steps\t{label}\t<= {target}\t{lo:.2f}\t{mid:.2f}\t{hi:.2f}\n")
PY
