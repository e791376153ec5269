# The release build as it ships: the demo and its failure exits, installation into a temporary
# prefix, a consumer project built against that prefix alone, the .tar.gz and .deb packages,
# and the ABI against its baseline (the API reference has its own stage).
set -euo pipefail
root=$(pwd)
jobs="${ZYM_JOBS:-8}"
build=build/pkg-release
start=$(date +%s)

# -g so that the ABI check sees the types; it changes no generated code. Only what this stage
# checks is built (the test suites have their own stages), and packaging builds nothing more.
cmake --preset release -B "$build" -DCMAKE_CXX_FLAGS=-g -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  >/dev/null
cmake --build "$build" -j "$jobs" --target ZYMTarnelIfc zym-host ZYMMarkerOnly ZYMGdbSubject
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error -R '^(zym-host|gdb)\.'

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/ZYMTarnelIfc/ZYMLISTV_ZYMIMmiMechanicalFeature.h \
  include/ZYMOmRuntime/ZYMBaseUnknown.h include/ZYMTextBase/ZYMUnicodeString.h \
  lib/libZYMTarnelIfc.so.1 lib/libZYMOmRuntime.so.1 lib/libZYMTextBase.so.1 \
  lib/cmake/ZYMTarnelIfc/ZYMTarnelIfcConfig.cmake lib/pkgconfig/ZYMTarnelIfc.pc \
  share/ZYMTarnelIfc/gdb/zym_printers.py; do
  [ -e "$prefix/$file" ] || { echo "package: $file was not installed" >&2; exit 1; }
done

# The consumer sees the installed tree and nothing else.
consumer=build/pkg-consumer
rm -rf "$consumer"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cmake -S tests/consumer -B "$consumer" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" -DZYM_EXPECTED_PREFIX="$prefix" \
  >/dev/null
cmake --build "$consumer" -j "$jobs"
ctest --test-dir "$consumer" --output-on-failure --no-tests=error

rm -rf "$build/packages"
(cd "$build" && cpack -G "TGZ;DEB" >/dev/null)
deb=$(ls "$build"/packages/*.deb)
tgz=$(ls "$build"/packages/*.tar.gz)
# Listed whole before searching: an early exit of grep would break the pipe under pipefail.
deb_files=$(dpkg-deb --contents "$deb")
tgz_files=$(tar -tzf "$tgz")
grep -q 'usr/lib/libZYMTarnelIfc.so.1.0.0$' <<<"$deb_files"
grep -q 'lib/cmake/ZYMTarnelIfc/ZYMTarnelIfcConfig.cmake$' <<<"$tgz_files"
echo "package: $(basename "$deb") and $(basename "$tgz")"

abi/check-abi.sh "$build/lib/libZYMTarnelIfc.so.1"

echo "package stage: deb $(stat -c %s "$deb") bytes, abi unchanged in $(($(date +%s) - start)) s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
