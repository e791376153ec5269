# The release build as it ships: the demo and its failure exits, installation into a temporary
# prefix, consumer projects built against that prefix alone and with the library's sources as
# a subdirectory, gdb on the stripped release library, the .tar.gz and Debian packages checked
# by lintian, and the ABI against its baseline (the API reference has its own stage).
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake cpack:cmake ninja:ninja-build g++:g++ clang++:clang \
  doxygen:doxygen readelf:binutils pkg-config:pkgconf dpkg-shlibdeps:dpkg-dev file:file \
  gdb:gdb lintian:lintian abidw:abigail-tools abidiff:abigail-tools dot:graphviz \
  dpkg-buildflags:dpkg-dev hardening-check:devscripts
root=$(pwd)
jobs="${ZYM_JOBS:-8}"
build=build/pkg-release
start=$(date +%s)

# The packages as docs/packages.md makes them: `cmake --workflow --preset package` configures with
# the distribution's hardening flags (-g among them, so that the ABI check sees the types and
# the -dbgsym package gets them; the installed and packaged libraries are stripped of it),
# builds the libraries and the reference, and packs. Only what this stage checks is built
# besides (the test suites have their own stages).
rm -rf "$build/packages"
mkdir -p "$(dirname "$build")"
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" cmake --workflow --preset package >"$build.log" 2>&1 ||
  { tail -n 40 "$build.log" >&2; echo "package: cmake --workflow --preset package failed" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target zym-host ZYMMarkerOnly ZYMGdbSubject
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

# The consumer sees one installed tree and nothing else; its gdb tests run on a program built
# with -g against the stripped library, with the printers loaded as docs/debugging.md tells for
# the tree's layout. consumer <name> <prefix> <gdb layouts> [<LD_LIBRARY_PATH for the tests>]
gdb_layouts=()
consumer() {
  local dir=build/pkg-consumer-$1
  rm -rf "$dir"
  PKG_CONFIG_PATH="$2/$libdir/pkgconfig" cmake -S tests/consumer -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$2" -DZYM_EXPECTED_PREFIX="$2" \
    -DZYM_GDB_TESTS="$root/tests/gdb" -DZYM_GDB_LAYOUTS="$3" >/dev/null
  cmake --build "$dir" -j "$jobs"
  LD_LIBRARY_PATH="${4:-}" ctest --test-dir "$dir" --output-on-failure --no-tests=error
  gdb_layouts+=(${3//;/ })
}
consumer installed "$prefix" tree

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

# Packing without the reference fails, and says what to do.
if no_reference=$(cd "$build" && cpack -G TGZ -D CPACK_ZYM_REFERENCE="$prefix/none" 2>&1); then
  echo "package: cpack made packages without the API reference" >&2
  exit 1
fi
grep -q 'build the `docs` target first' <<<"$no_reference" ||
  { echo "package: cpack without the reference said: $no_reference" >&2; exit 1; }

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

for package in "$runtime" "$dev" "$dbgsym"; do
  [ "$(dpkg-deb --field "$package" Multi-Arch)" = same ] ||
    { echo "package: $(basename "$package") is not Multi-Arch: same" >&2; exit 1; }
done

# The packaged libraries are stripped, built with the distribution's hardening flags, have no
# RUNPATH, and the -dbgsym package has the debug information of each, under its build id. The
# .tar.gz keeps $ORIGIN, by which a library finds the two it depends on wherever it is unpacked.
unpacked=$(mktemp -d)
trap 'rm -rf "$prefix" "$unpacked"' EXIT
dpkg-deb -x "$runtime" "$unpacked/runtime"
dpkg-deb -x "$dbgsym" "$unpacked/dbgsym"
mkdir "$unpacked/archive"
tar -xzf "$tgz" -C "$unpacked/archive" --strip-components=1
# The stack protector and fortified calls show only where the code gives them something to
# guard (a local array; a copy whose destination size the compiler knows): where a library has
# none, hardening-check finds nothing, and every compile command of the build must then carry
# the flag. without_flag <flag>: the number of compile commands that lack it.
without_flag() { grep '"command"' "$build/compile_commands.json" | grep -vc -- "$1" || true; }
compiled_with() { # <hardening-check output> <feature> <"found" answer> <flag>
  grep -q "$2: yes" <<<"$1" || { grep -q "$2: $3" <<<"$1" && [ "$(without_flag "$4")" -eq 0 ]; }
}
# hardening-check asks for control-flow protection, which not every release's flags include.
hardening_options=(--nofortify --nostackprotector)
DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | grep -q -- -fcf-protection ||
  hardening_options+=(--nocfprotection)
for lib in "$unpacked/runtime/usr/$libdir"/*.so.1.0.0; do
  name=$(basename "$lib")
  if readelf -S --wide "$lib" | grep -q '\.debug_\|\.symtab'; then
    echo "package: $name is not stripped" >&2
    exit 1
  fi
  hardening=$(hardening-check "${hardening_options[@]}" "$lib") &&
    compiled_with "$hardening" "Stack protected" "no, not found" -fstack-protector-strong &&
    compiled_with "$hardening" "Fortify Source functions" "no, only unprotected" -D_FORTIFY_SOURCE= ||
    { echo "package: $name is not hardened: $hardening" >&2; exit 1; }
  if readelf -d "$lib" | grep -q 'RUNPATH\|RPATH'; then
    echo "package: $name has a run path: $(readelf -d "$lib" | grep PATH)" >&2
    exit 1
  fi
  readelf -d "$unpacked/archive/$libdir/$name" | grep -q 'RUNPATH.*\[\$ORIGIN\]$' ||
    { echo "package: $name in the .tar.gz has no RUNPATH \$ORIGIN" >&2; exit 1; }
  id=$(readelf -n "$lib" | sed -n 's/.*Build ID: //p')
  debug="$unpacked/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  readelf -S --wide "$debug" | grep -q '\.debug_info' ||
    { echo "package: no debug information for $name" >&2; exit 1; }
done
echo "package: hardening-check passes on $(ls "$unpacked/runtime/usr/$libdir"/*.so.1.0.0 | wc -l) libraries"

# The consumer again on the packages: the runtime and -dev packages extracted into one private
# root, and the .tar.gz unpacked anywhere. The packaged libraries have no RUNPATH, so outside
# the system's library directory the loader is told where they are.
dpkg-deb -x "$runtime" "$unpacked/root"
dpkg-deb -x "$dev" "$unpacked/root"
consumer root "$unpacked/root/usr" "root;system" "$unpacked/root/usr/$libdir"
consumer archive "$unpacked/archive" archive

# Any lintian error fails the stage; its warnings and notes are printed.
lintian_out=$(lintian --fail-on error --info "${packages[@]}" 2>&1) ||
  { echo "$lintian_out" >&2; exit 1; }
lintian_tags=$(grep -E '^[EWI]: ' <<<"$lintian_out" || true)
[ -z "$lintian_tags" ] || echo "$lintian_tags"
echo "package: $(cd "$build/packages" && ls *.deb *.ddeb *.tar.gz | tr '\n' ' ')"

abi/check-abi.sh "$build/lib/libZYMTarnelIfc.so.1"

echo "package stage: runtime deb $(stat -c %s "$runtime") bytes, hardened, lintian without errors, abi unchanged, gdb printers loaded on ${#gdb_layouts[@]} layouts (${gdb_layouts[*]}) in $(($(date +%s) - start)) s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
