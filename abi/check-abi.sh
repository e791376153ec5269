#!/usr/bin/env bash
# Compares the ABI of a built libZYMTarnelIfc with the committed baseline, or rewrites the
# baseline with --update. Build the library from the release preset with -g (the baseline's
# configuration) so that the types are visible:
#   cmake --preset release -B build/pkg-release -DCMAKE_CXX_FLAGS=-g
#   cmake --build build/pkg-release --target ZYMTarnelIfc
#   abi/check-abi.sh build/pkg-release/lib/libZYMTarnelIfc.so.1 [--update]
# Exits non-zero on any difference, additions included.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
baseline="$root/abi/libZYMTarnelIfc.abi"
library="${1:?usage: abi/check-abi.sh <libZYMTarnelIfc.so> [--update]}"
mode="${2:-check}"

current=$(mktemp --suffix=.abi)
trap 'rm -f "$current"' EXIT
# Only what the public headers declare, with no path or line of this build in the record.
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-architecture \
  --drop-undefined-syms --drop-private-types \
  --headers-dir "$root/ZYMTarnelIfc/interfaces" \
  --headers-dir "$root/platform/ZYMOmRuntime/include" \
  --headers-dir "$root/platform/ZYMTextBase/include" \
  --out-file "$current" "$library"
# The translation units are named by their place in the tree, not by this checkout's path.
sed -i "s|path='[^']*/ZYMTarnelIfc/ZYMTarnelIfc\.m/src/|path='ZYMTarnelIfc/ZYMTarnelIfc.m/src/|" "$current"

if [ "$mode" = "--update" ]; then
  cp "$current" "$baseline"
  echo "abi: baseline written to abi/libZYMTarnelIfc.abi"
  exit 0
fi
if [ ! -f "$baseline" ]; then
  echo "abi: no baseline; write one with --update" >&2
  exit 1
fi
# abidiff answers 0 only for identical ABIs; any change, even a compatible one, fails here.
if ! abidiff "$baseline" "$current"; then
  echo "abi: libZYMTarnelIfc differs from abi/libZYMTarnelIfc.abi" >&2
  exit 1
fi
echo "abi: libZYMTarnelIfc matches the baseline"
