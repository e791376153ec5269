# Debug build with warnings as errors (GCC, then Clang), all tests.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake ninja:ninja-build g++:g++ clang++:clang
for preset in dev clang; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$ZYM_JOBS"
  ctest --preset "$preset" -j "$ZYM_JOBS"
done
