# The release build as it ships: the demo and its failure exits, installation into a temporary
# prefix, consumer projects built against that prefix alone and with the library's sources as
# a subdirectory, gdb on the stripped release library, the .tar.gz and Debian packages checked
# by lintian, and the ABI against its baseline (the API reference has its own stage).
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake cpack:cmake ninja:ninja-build g++:g++ clang++:clang \
  doxygen:doxygen readelf:binutils pkg-config:pkgconf dpkg-shlibdeps:dpkg-dev file:file \
  gdb:gdb lintian:lintian abidw:abigail-tools abidiff:abigail-tools
root=$(pwd)
jobs="${ZYM_JOBS:-8}"
build=build/pkg-release
start=$(date +%s)

# -g so that the ABI check sees the types and the -dbgsym package gets them; it changes no
# generated code, and the installed and packaged libraries are stripped of it. Only what this
# stage checks is built (the test suites have their own stages), and packaging builds no more.
cmake --preset release-ci -B "$build" -DCMAKE_CXX_FLAGS=-g -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DZYM_BUILD_DOCS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target ZYMTarnelIfc zym-host ZYMMarkerOnly ZYMGdbSubject docs
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error -R '^(zym-host|gdb)\.'
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for file in include/ZYMTarnelIfc/ZYMLISTV_ZYMIMmiMechanicalFeature.h \
  include/ZYMOmRuntime/ZYMBaseUnknown.h include/ZYMTextBase/ZYMUnicodeString.h \
  "$libdir/libZYMTarnelIfc.so.1" "$libdir/libZYMOmRuntime.so.1" "$libdir/libZYMTextBase.so.1" \
  "$libdir/cmake/ZYMTarnelIfc/ZYMTarnelIfcConfig.cmake" "$libdir/pkgconfig/ZYMTarnelIfc.pc" \
  share/ZYMTarnelIfc/gdb/zym_printers.py \
  "share/gdb/auto-load$prefix/$libdir/libZYMTarnelIfc.so.1.0.0-gdb.py"; do
  [ -e "$prefix/$file" ] || { echo "package: $file was not installed" >&2; exit 1; }
done
# The gdb test below must not pass through debug information of the library.
if readelf -S --wide "$prefix/$libdir/libZYMTarnelIfc.so.1" | grep -q '\.debug_'; then
  echo "package: the installed libZYMTarnelIfc has debug information" >&2
  exit 1
fi
pc_libs=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --libs ZYMTarnelIfc)
if grep -q rpath <<<"$pc_libs"; then
  echo "package: pkg-config's Libs set an rpath: $pc_libs" >&2
  exit 1
fi

# The consumer sees the installed tree and nothing else; its gdb test runs on a program built
# with -g against the stripped library, with the printers auto-loaded from the tree.
consumer=build/pkg-consumer
rm -rf "$consumer"
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" cmake -S tests/consumer -B "$consumer" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" -DZYM_EXPECTED_PREFIX="$prefix" \
  -DZYM_GDB_TESTS="$root/tests/gdb" >/dev/null
cmake --build "$consumer" -j "$jobs"
ctest --test-dir "$consumer" --output-on-failure --no-tests=error

# A consumer that builds the library from its sources as a subdirectory: another compiler,
# GoogleTest out of reach, and the release flags without -Werror.
subproject=build/pkg-subproject
rm -rf "$subproject"
cmake -S tests/subproject -B "$subproject" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DZYM_SOURCE_DIR="$root" \
  --no-warn-unused-cli \
  >/dev/null
cmake --build "$subproject" -j "$jobs"
ctest --test-dir "$subproject" --output-on-failure --no-tests=error

rm -rf "$build/packages"
(cd "$build" && cpack -G "TGZ;DEB" >/dev/null)
packages=("$build"/packages/*.deb "$build"/packages/*.ddeb)
tgz=$(ls "$build"/packages/*.tar.gz)
runtime=$(ls "$build"/packages/libzymtarnelifc1_*.deb)
dev=$(ls "$build"/packages/libzymtarnelifc-dev_*.deb)
dbgsym=$(ls "$build"/packages/libzymtarnelifc1-dbgsym_*.ddeb)
# Listed whole before searching: an early exit of grep would break the pipe under pipefail.
runtime_files=$(dpkg-deb --contents "$runtime")
dev_files=$(dpkg-deb --contents "$dev")
tgz_files=$(tar -tzf "$tgz")
for lib in ZYMTarnelIfc ZYMOmRuntime ZYMTextBase; do
  grep -q " \./usr/$libdir/lib$lib\.so\.1\.0\.0$" <<<"$runtime_files"
  grep -q " \./usr/$libdir/lib$lib\.so\.1 -> " <<<"$runtime_files"
  grep -q " \./usr/$libdir/lib$lib\.so -> " <<<"$dev_files"
done
for file in "include/ZYMTarnelIfc/ZYMLISTV_ZYMIMmiMechanicalFeature.h" \
  "$libdir/cmake/ZYMTarnelIfc/ZYMTarnelIfcConfig.cmake" "$libdir/pkgconfig/ZYMTarnelIfc.pc" \
  "share/ZYMTarnelIfc/gdb/zym_printers.py" \
  "share/gdb/auto-load/usr/$libdir/libZYMTarnelIfc.so.1.0.0-gdb.py" \
  "share/doc/libzymtarnelifc-dev/html/index.html"; do
  grep -q " \./usr/$file$" <<<"$dev_files" || { echo "package: $file not in $dev" >&2; exit 1; }
done
grep -q "/$libdir/cmake/ZYMTarnelIfc/ZYMTarnelIfcConfig.cmake$" <<<"$tgz_files"
grep -q "/$libdir/libZYMTarnelIfc.so.1.0.0-gdb.py$" <<<"$tgz_files"
dpkg-deb --field "$dev" Depends | grep -qx "libzymtarnelifc1 (= $(dpkg-deb --field "$runtime" Version))"

# The packaged libraries are stripped, and the -dbgsym package has the debug information of
# each, under its build id.
unpacked=$(mktemp -d)
trap 'rm -rf "$prefix" "$unpacked"' EXIT
dpkg-deb -x "$runtime" "$unpacked/runtime"
dpkg-deb -x "$dbgsym" "$unpacked/dbgsym"
for lib in "$unpacked/runtime/usr/$libdir"/*.so.1.0.0; do
  if readelf -S --wide "$lib" | grep -q '\.debug_\|\.symtab'; then
    echo "package: $(basename "$lib") is not stripped" >&2
    exit 1
  fi
  id=$(readelf -n "$lib" | sed -n 's/.*Build ID: //p')
  debug="$unpacked/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  readelf -S --wide "$debug" | grep -q '\.debug_info' ||
    { echo "package: no debug information for $(basename "$lib")" >&2; exit 1; }
done

# Any lintian error fails the stage; its warnings and notes are printed.
lintian_out=$(lintian --fail-on error --info "${packages[@]}" 2>&1) ||
  { echo "$lintian_out" >&2; exit 1; }
lintian_tags=$(grep -E '^[EWI]: ' <<<"$lintian_out" || true)
[ -z "$lintian_tags" ] || echo "$lintian_tags"
echo "package: $(cd "$build/packages" && ls *.deb *.ddeb *.tar.gz | tr '\n' ' ')"

abi/check-abi.sh "$build/lib/libZYMTarnelIfc.so.1"

echo "package stage: runtime deb $(stat -c %s "$runtime") bytes, lintian without errors, abi unchanged in $(($(date +%s) - start)) s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
