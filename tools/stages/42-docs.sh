# The API reference as it ships: the `docs` target with any Doxygen warning an error, every
# public declaration of the documented headers present in it (read from Doxygen's XML and
# compared with clang's AST of the headers), and the HTML installed with the development files.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require cmake:cmake ninja:ninja-build g++:g++ clang++:clang doxygen:doxygen python3:python3 \
  dot:graphviz
jobs="${ZYM_JOBS:-8}"
build=build/docs-release
start=$(date +%s)

cmake --preset release-ci -B "$build" -DZYM_BUILD_DOCS=ON -DZYM_BUILD_TESTS=OFF \
  -DZYM_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target ZYMTarnelIfc docs
python3 docs/check-reference.py --doxyfile docs/Doxyfile --xml "$build/docs/xml"
# The search box runs on an index in the pages; the inheritance diagrams are SVG drawn by dot.
grep -q 'IID_ZYMIMmiMechanicalFeature' "$build"/docs/html/search/all_*.js ||
  { echo "docs: the search index has no interface identifiers" >&2; exit 1; }
[ -s "$build/docs/html/classZYMBaseUnknown__inherit__graph.svg" ] ||
  { echo "docs: no inheritance diagram of ZYMBaseUnknown" >&2; exit 1; }

scratch=$(mktemp -d)
prefix="$scratch/prefix"
trap 'rm -rf "$scratch"' EXIT
# The check must catch what it is there for: with the declaration macros expanded to nothing,
# the interfaces lose the members the macros declare, their smart pointers and identifiers;
# a header left out has no file page; internals let in have pages.
{
  cat docs/Doxyfile
  echo 'EXPAND_AS_DEFINED ='
  echo 'PREDEFINED += "ZYM_DECLARE_INTERFACE(I)=" "ZYM_DECLARE_INTERFACE_GLOBALS(I)="'
  echo 'EXCLUDE = ZYMTarnelIfc/interfaces/ZYMTarnelIfcExport.h'
  echo 'EXCLUDE_SYMBOLS ='
  echo 'WARNINGS = NO'
  echo 'WARN_AS_ERROR = NO'
  echo 'GENERATE_HTML = NO'
} >"$scratch/Doxyfile"
ZYM_DOCS_OUT="$scratch/hidden" doxygen "$scratch/Doxyfile"
if python3 docs/check-reference.py --doxyfile docs/Doxyfile --xml "$scratch/hidden/xml" \
  >"$scratch/report"; then
  echo "docs: the completeness check missed the members of hidden declaration macros" >&2
  exit 1
fi
grep -q 'ZYMIBasicTool::ClassId' "$scratch/report"
grep -q 'class ZYMIMmiMechanicalFeature_var has no page' "$scratch/report"
grep -q 'the page of ZYMIBasicTool does not link its identifier IID_ZYMIBasicTool' "$scratch/report"
grep -q 'ZYMTarnelIfcExport.h: no file page' "$scratch/report"
grep -q 'zym_implementer_check is internal (EXCLUDE_SYMBOLS) but has a page' "$scratch/report"
echo "docs: the check reports $(grep -c '^  ' "$scratch/report") declarations when the macros are hidden"

cmake --install "$build" --component development --prefix "$prefix" >/dev/null
index=$(find "$prefix/share/doc" -path '*/html/index.html')
[ -n "$index" ] || { echo "docs: the reference was not installed under share/doc" >&2; exit 1; }
pages=$(find "$(dirname "$index")" -name '*.html' | wc -l)
echo "docs: $pages pages installed in ${index#"$prefix"/}"

echo "docs stage: reference complete, no warning, $pages pages, in $(($(date +%s) - start)) s" \
  >>"${ZYM_FIGURES_FILE:-/dev/null}"
