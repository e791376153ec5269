# The 64-bit ARM build: the libraries, the examples and the whole test suite cross-compiled with
# Debian's aarch64 GCC and run under user-mode QEMU (the preset sets the emulator for CTest).
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake ninja:ninja-build g++:g++ \
  aarch64-linux-gnu-g++:g++-aarch64-linux-gnu qemu-aarch64:qemu-user
dir=build/aarch64
jobs="${ZYM_JOBS:-2}"
start=$(date +%s)

cmake --preset aarch64 -B "$dir" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error | tee "$dir/ctest.log"

# The fuzzer's corpus must drive the same operations on both targets: its byte reading may not
# depend on the signedness of plain char. The native replay comes from the dev build, brought
# up to date so that both sides replay the same sources.
native=build/dev/bin/zym_list_fuzz_replay
[ -f build/dev/CMakeCache.txt ] || cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target zym_list_fuzz_replay
here=$("$native" fuzz/corpus)
there=$(qemu-aarch64 -L /usr/aarch64-linux-gnu "$dir/bin/zym_list_fuzz_replay" fuzz/corpus)
if [ "$here" != "$there" ]; then
  echo "aarch64: the corpus replays differently: x86-64 '$here', aarch64 '$there'" >&2
  exit 1
fi
echo "aarch64: corpus $there on both targets"

tests=$(sed -n 's/.* tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
echo "aarch64: ${tests:-0} tests under qemu-user in $(($(date +%s) - start)) s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
