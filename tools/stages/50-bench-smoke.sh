# The benchmark suite, built in release mode in its own directory, and the benchmark probe,
# built against an installed package, each run once at tiny n: they prove that every case runs
# and gives the right result, not how fast anything is.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ninja:ninja-build g++:g++ python3:python3
. bench/common.sh
dir=build/bench-smoke
start=$(date +%s)
zym_bench_build "$dir"
# Cold cases start at n = 100 000: two of them run, to cover the flush between runs. The
# cases at regular address strides start at n = 1 000, the smallest hashed intersection.
"$dir/bin/ZYMBenchSuite" \
  --benchmark_filter='/(1|10)$|^Copy[.]scattered[.]cold/(list|limit)/100000/|[.]stride[0-9]+/[a-z]+/1000$' \
  --benchmark_min_time=0.001 --benchmark_format=console >"$dir/smoke.txt"
cases=$(grep -cE '^[A-Za-z0-9.]+/[A-Za-z_]+/[0-9]+[/ ]' "$dir/smoke.txt")
echo "bench smoke: $cases cases"
# The growth set at its two smallest sizes, once each, through the report that bench/growth
# writes; and that report's arithmetic on made-up times.
python3 bench/growth.py --suite "$dir/bin/ZYMBenchSuite" --work "$dir/growth" --sizes 100,1000 \
  --repetitions 1 --min-time 0.001 --json "$dir/growth.json" --markdown "$dir/growth.md" >/dev/null
python3 bench/test_growth.py
# The instruction counter's driver checks its results natively too (valgrind is optional).
if grep -q '^ZYM_HAVE_CALLGRIND_H:INTERNAL=1' "$dir/CMakeCache.txt"; then
  cmake --build "$dir" -j "${ZYM_JOBS:-8}" --target ZYMBenchCallgrind
  "$dir/bin/ZYMBenchCallgrind"
fi
# The independent probe, built against an installed release package, runs its cases once too.
ZYM_PROBE_SMOKE=1 bash bench/probe/run
echo "bench smoke: $cases cases in $(($(date +%s) - start)) s" >>"${ZYM_FIGURES_FILE:-/dev/null}"
