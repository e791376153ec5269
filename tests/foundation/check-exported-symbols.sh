#!/usr/bin/env bash
# Compares the library's exported dynamic symbols, demangled, with the committed list.
#   check-exported-symbols.sh [--update] <nm> <library> <list>
# With --update the list is rewritten from the library instead.
set -euo pipefail
update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
nm_tool=$1 library=$2 list=$3

# Keep the kind of each symbol and its name; addresses change from build to build. Compilers
# differ in what is weak and what is strong (vtables, type information) and in whether both
# constructor variants are emitted, so the kind is only code (T) or data (D) and each demangled
# name is listed once. Where data lies (read-only or not) is tested at run time.
actual=$("$nm_tool" -D --defined-only -C "$library" |
  sed -E -e 's/^[0-9a-fA-F]+ //' -e 's/^[TtWwi] /T /' -e 's/^[BbDdGgRrSsVvu] /D /' |
  LC_ALL=C sort -u)

if [ "$update" = 1 ]; then
  printf '%s\n' "$actual" > "$list"
  exit 0
fi
if ! diff -u "$list" <(printf '%s\n' "$actual"); then
  echo "exported symbols differ from $list (lines with + are new, - are gone)" >&2
  exit 1
fi
