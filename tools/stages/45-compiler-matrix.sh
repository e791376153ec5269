# The compiler matrix: the package built and installed by one compiler, used by a consumer
# project built by the other at another standard (g++ library and clang++ C++20 consumer,
# clang++ library and g++ C++17 consumer). Each consumer runs the registration entries, passes
# a feature class of its own through the casts and the list with exact reference counts, and
# says which compiler and standard built it.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ctest:cmake ninja:ninja-build g++:g++ clang++:clang readelf:binutils
jobs="${ZYM_JOBS:-2}"
start=$(date +%s)
prefixes=()
trap 'rm -rf "${prefixes[@]}"' EXIT

#  library compiler | consumer compiler | consumer standard | what built the consumer
for direction in "g++|clang++|20|clang" "clang++|g++|17|g++"; do
  IFS='|' read -r library consumer standard name <<<"$direction"
  build="build/matrix-$library"
  out="build/matrix-$library-consumer"
  prefix=$(mktemp -d)
  prefixes+=("$prefix")

  cmake --preset release-ci -B "$build" -DCMAKE_CXX_COMPILER="$library" -DZYM_BUILD_TESTS=OFF \
    -DZYM_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$build" -j "$jobs"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  # The multiarch directory where CMake knows the architecture, else plain lib.
  libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
  # A clang build records its compiler in the image; a g++ build only GCC's.
  # Read whole before searching: an early exit of grep would break the pipe under pipefail.
  comment=$(readelf -p .comment "$prefix/$libdir/libZYMTarnelIfc.so.1")
  built=g++
  if grep -q 'clang version' <<<"$comment"; then
    built=clang++
  fi
  if [ "$built" != "$library" ]; then
    echo "compiler matrix: the installed library was built by $built, not $library" >&2
    exit 1
  fi

  rm -rf "$out"
  PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" cmake -S tests/consumer -B "$out" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$consumer" -DCMAKE_CXX_STANDARD="$standard" \
    -DCMAKE_CXX_EXTENSIONS=OFF -DCMAKE_PREFIX_PATH="$prefix" -DZYM_EXPECTED_PREFIX="$prefix" \
    >/dev/null
  cmake --build "$out" -j "$jobs"
  ctest --test-dir "$out" --output-on-failure --no-tests=error
  report=$("$out/consumer-boundary")
  if ! grep -q "^consumer: built by $name .* at C++$standard\$" <<<"$report"; then
    echo "compiler matrix: the consumer was not built by $name at C++$standard:" >&2
    head -1 <<<"$report" >&2
    exit 1
  fi
  built_by=$(head -1 <<<"$report" | sed 's/^consumer: //')
  echo "compiler matrix: $library package, $built_by: $(grep -c '^ok:' <<<"$report") checks"
done

seconds=$(($(date +%s) - start))
echo "compiler matrix: g++ -> clang++ C++20 and clang++ -> g++ C++17 in $seconds s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
