#!/usr/bin/env bash
# Checks that CI installs what the stages need: every stage states its tools with one or more
# `require TOOL:PACKAGE ...` commands (see require.sh), and each package named there is listed
# in tools/apt-packages.txt (installed by .ci/run) or shipped by the CI base image
# (tools/base-image-packages.txt). Exits 1 naming every stage and package that breaks this.
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tools/stages/lib/require.sh
installed=tools/apt-packages.txt
base=tools/base-image-packages.txt
known=$(cat "$installed"; grep -v '^#' "$base")

stages=(tools/stages/*.sh)
status=0
pairs=0
for stage in "${stages[@]}"; do
  # The stage's require commands, each with its continuation lines joined.
  commands=$(sed -n '/^require /{:more;/\\$/{N;s/\\\n//;b more};p}' "$stage")
  if [ -z "$commands" ]; then
    echo "packages: $stage states no tools (a 'require TOOL:PACKAGE ...' line)" >&2
    status=1
    continue
  fi
  read -ra words <<<"$(tr '\n' ' ' <<<"$commands")"
  for pair in "${words[@]}"; do
    [ "$pair" != require ] || continue
    if ! require_split "$pair" "packages: $stage"; then
      status=1
    elif ! grep -qxF -- "$package" <<<"$known"; then
      echo "packages: $stage requires $tool from package $package, which is neither in" \
        "$installed (installed by .ci/run) nor in $base (shipped by the base image)" >&2
      status=1
    fi
    pairs=$((pairs + 1))
  done
done
[ "$status" -eq 0 ] || exit 1
echo "packages: the ${#stages[@]} stages require $pairs tools, each from a package CI has"
