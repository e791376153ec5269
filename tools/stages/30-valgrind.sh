# The test suite of a plain debug build under valgrind's memcheck: no error and no definite
# leak. The executables that replace malloc stay out (label malloc-interposing), and so do the
# thread races, which valgrind serialises (the thread sanitizer covers them); both run
# natively here, and the reliability tests report their figures. The runtime fault sweep runs
# under memcheck, whose leak check covers its blocks.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake ninja:ninja-build g++:g++ valgrind:valgrind
# Figures go to the runner's file; a stage run on its own drops them.
: "${ZYM_FIGURES_FILE:=/dev/null}"
dir=build/rel-valgrind
cmake --preset dev -B "$dir" >/dev/null
cmake --build "$dir" -j "$ZYM_JOBS"
# Valgrind replaces malloc itself, so executables that interpose it (label malloc-interposing)
# cannot run under it; nor, by name, the thread races.
native='^(LibraryThreadRaceTest|ListThreadTest)[.]'
ctest --test-dir "$dir" -T memcheck -LE malloc-interposing -E "$native" -j "$ZYM_JOBS" \
  --timeout 1800 --output-on-failure --no-tests=error \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite"
ctest --test-dir "$dir" -L malloc-interposing -j "$ZYM_JOBS" --output-on-failure --no-tests=error
ctest --test-dir "$dir" -R "$native" -j "$ZYM_JOBS" --output-on-failure --no-tests=error

bin="$dir/bin"
"$bin/ZYMAllocationFailureSweepTest" | sed -n 's/^\(allocation failure points tried: [0-9]*\)$/\1/p' \
  >>"$ZYM_FIGURES_FILE"
"$bin/ZYMRuntimeFaultSweepTest" |
  sed -n 's/^\(runtime fault points tried: [0-9]*\)$/\1 (duplicate-set inserts and stores)/p
          s/^\(meta-object creation fault points tried: [0-9]*\)$/\1/p' >>"$ZYM_FIGURES_FILE"
echo "aliasing cases: $("$bin/ZYMListAliasingTest" --gtest_list_tests \
  --gtest_filter='ReferenceIntoSameList/*' | grep -c '^  ')" >>"$ZYM_FIGURES_FILE"
owner_cases=$("$bin/ZYMFeatureListTest" --gtest_list_tests --gtest_filter='OwnerCases/*' |
  sed -n 's/^  [^/]*\/\([^ ]*\).*/\1/p')
echo "owner cases: $(echo "$owner_cases" | grep -c .) ($(echo $owner_cases | tr ' ' ','))" \
  >>"$ZYM_FIGURES_FILE"
"$bin/ZYMLibraryCycleTest" --gtest_filter='LibraryLoadCycleTest.Each*' |
  sed -n 's/^\(load\/unload cycles: [0-9]*\)$/\1/p' >>"$ZYM_FIGURES_FILE"
# The two checks a module's tests use, each run above under memcheck on its table of cases.
echo "broken objects checked (implementer's check): $("$bin/ZYMTarnelIfcClientTest" \
  --gtest_list_tests --gtest_filter='BrokenObjects/*' | grep -c '^  ')" >>"$ZYM_FIGURES_FILE"
echo "comparisons checked (comparison check): $("$bin/ZYMTarnelIfcClientTest" \
  --gtest_list_tests --gtest_filter='Comparisons/*' | grep -c '^  ')" >>"$ZYM_FIGURES_FILE"
