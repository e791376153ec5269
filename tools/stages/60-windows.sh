# The Windows build: the DLLs and the tests cross-compiled with MinGW-w64, the test suite run
# under Wine in a throwaway prefix, headless (console programs need no display).
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake ninja:ninja-build \
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix /usr/lib/wine/wine64:wine64 \
  /usr/lib/wine/wineserver:wine64
dir=build/mingw
start=$(date +%s)

wine_dir=/usr/lib/wine
wineserver=$(command -v wineserver || echo "$wine_dir/wineserver")

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zym-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One server for the whole stage: each program then starts in a fraction of a second.
"$wineserver" -p
"$wine_dir/wine64" wineboot --init >/dev/null 2>&1

cmake --preset mingw -B "$dir" >/dev/null
cmake --build "$dir" -j "${ZYM_JOBS:-2}"
ctest --test-dir "$dir" -j "${ZYM_JOBS:-2}" --output-on-failure --no-tests=error \
  | tee "$dir/ctest.log"

tests=$(sed -n 's/.* tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
echo "windows: ${tests:-0} tests under Wine in $(($(date +%s) - start)) s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
