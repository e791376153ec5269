# The API reference as it ships: the `docs` target with any Doxygen warning an error, every
# public declaration of the documented headers present in it (read from Doxygen's XML and
# compared with clang's AST of the headers), and the HTML installed with the development files.
set -euo pipefail
jobs="${ZYM_JOBS:-8}"
build=build/docs-release
start=$(date +%s)

cmake --preset release -B "$build" -DZYM_BUILD_DOCS=ON -DZYM_BUILD_TESTS=OFF \
  -DZYM_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target ZYMTarnelIfc docs
python3 docs/check-reference.py --doxyfile docs/Doxyfile --xml "$build/docs/xml"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component development --prefix "$prefix" >/dev/null
index=$(find "$prefix/share/doc" -path '*/html/index.html')
[ -n "$index" ] || { echo "docs: the reference was not installed under share/doc" >&2; exit 1; }
pages=$(find "$(dirname "$index")" -name '*.html' | wc -l)
echo "docs: $pages pages installed in ${index#"$prefix"/}"

echo "docs stage: reference complete, no warning, $pages pages, in $(($(date +%s) - start)) s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
