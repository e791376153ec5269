# The feature-list fuzzer under the address and undefined-behaviour sanitizers, bounded by
# time, on one worker per core, starting from the committed corpus (which is not changed).
# ZYM_FUZZ_SECONDS sets the time (default 300 s); at least ZYM_FUZZ_MIN_OPERATIONS list
# operations (default 10 000 000) must have run, in one more, shorter round if the first falls
# short.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ninja:ninja-build clang++:clang awk:mawk
# Figures go to the runner's file; a stage run on its own drops them.
: "${ZYM_FIGURES_FILE:=/dev/null}"
seconds="${ZYM_FUZZ_SECONDS:-300}"
min_operations="${ZYM_FUZZ_MIN_OPERATIONS:-10000000}"
dir=build/rel-fuzz
cmake --preset asan -B "$dir" -DZYM_BUILD_FUZZERS=ON -DZYM_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$ZYM_JOBS" --target zym_list_fuzzer

work="$dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# One round: every worker fuzzes for the seconds given, from the corpus the rounds before grew.
fuzz_round() {
  local round=$1 round_seconds=$2 status=0
  for worker in $(seq 1 "$ZYM_JOBS"); do
    "$dir/bin/zym_list_fuzzer" -max_total_time="$round_seconds" -max_len=512 -timeout=10 \
      -print_final_stats=1 -seed="$((round * 1000 + worker))" -artifact_prefix="$work/artifacts/" \
      "$work/corpus" fuzz/corpus >"$work/worker-$round-$worker.log" 2>&1 &
  done
  for job in $(jobs -p); do
    wait "$job" || status=1
  done
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    for log in "$work"/worker-"$round"-*.log; do
      grep -v '^#[0-9]' "$log" | tail -40
    done
    echo "fuzz: a crashing input is in $work/artifacts; add it to fuzz/corpus with its fix"
    exit 1
  fi
}
# The sum over the workers' logs of the figure after "<label>:".
total() {
  cat "$work"/worker-*.log | sed -n "s/^$1: *//p" | awk '{s += $1} END {print s + 0}'
}
fuzz_round 1 "$seconds"
# A machine with few cores may fall short of the minimum in the time given: one more round,
# as long as the first one's rate says the minimum needs (a fifth more, at most the time given
# again), makes it up.
ran=$seconds
operations=$(total "list operations")
if [ "$operations" -gt 0 ] && [ "$operations" -lt "$min_operations" ]; then
  more=$(awk -v need="$((min_operations - operations))" -v have="$operations" -v s="$seconds" \
    'BEGIN { t = int(need / have * s * 1.2) + 1; print (t > s ? s : t) }')
  echo "fuzz: $operations list operations in $seconds s; $more s more"
  fuzz_round 2 "$more"
  ran=$((seconds + more))
fi
executions=$(total stat::number_of_executed_units)
operations=$(total "list operations")
owner_operations=$(total "owner operations")
queries_thrown=$(total "identity queries thrown")
faults_thrown=$(total "runtime faults thrown")
hooks_run=$(total "operations running hooks")
echo "fuzz: $executions executions, $operations list operations in $ran s x $ZYM_JOBS workers"
{
  echo "fuzz executions: $executions"
  echo "fuzz list operations: $operations"
  echo "fuzz operations with an argument owned by a released node: $owner_operations"
  echo "fuzz identity queries thrown: $queries_thrown"
  echo "fuzz runtime calls thrown (stores and inserts): $faults_thrown"
  echo "fuzz operations running a destructor or query that turns back to the lists: $hooks_run"
  echo "fuzz time: ${ran} s x $ZYM_JOBS workers"
} >>"$ZYM_FIGURES_FILE"
if [ "$operations" -lt "$min_operations" ]; then
  echo "fuzz: only $operations list operations, fewer than $min_operations"
  exit 1
fi
