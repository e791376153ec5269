# The whole test suite under clang's sanitizers: address + undefined behaviour (preset asan),
# then thread (preset tsan). Any report ends its test; the thread sanitizer runs without
# suppressions. Executables that replace malloc are not built in these configurations.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake ninja:ninja-build clang++:clang
# Figures go to the runner's file; a stage run on its own drops them.
: "${ZYM_FIGURES_FILE:=/dev/null}"
passed=0
for preset in asan tsan; do
  dir="build/rel-$preset"
  cmake --preset "$preset" -B "$dir" >/dev/null
  cmake --build "$dir" -j "$ZYM_JOBS"
  (
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export TSAN_OPTIONS="halt_on_error=1"
    ctest --test-dir "$dir" -j "$ZYM_JOBS" --output-on-failure --no-tests=error
    if [ "$preset" = asan ]; then
      # The table of broken comparisons prints what it tried and where it threw.
      "$dir/bin/ZYMFeatureListTest" --gtest_filter='*AdversarialSort*' |
        sed -n '/^adversarial sort /p' >>"$ZYM_FIGURES_FILE"
      # The qsort families put in front of the C library's, and the identity table's strides.
      "$dir/bin/ZYMQsortFamiliesTest" --gtest_filter='*DoesNotDepend*' |
        sed -n '/^qsort families /p' >>"$ZYM_FIGURES_FILE"
      "$dir/bin/ZYMListIdentityTableTest" --gtest_filter='*NoStride*' |
        sed -n '/^identity table strides /p' >>"$ZYM_FIGURES_FILE"
    fi
    if [ "$preset" = tsan ]; then
      # The race test prints how many threads it raced and how often.
      "$dir/bin/ZYMLibraryCycleTest" --gtest_filter='LibraryThreadRaceTest.First*' |
        sed -n 's/^threads raced: \([0-9]*\), repetitions: \([0-9]*\)$/threads raced: \1\nrace repetitions (fresh loads): \2/p' \
          >>"$ZYM_FIGURES_FILE"
    fi
  )
  passed=$((passed + 1))
done
echo "sanitizer configurations passed: $passed" >>"$ZYM_FIGURES_FILE"
