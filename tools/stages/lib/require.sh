# Sourced by each stage, which states at its top the programs it runs:
#   require TOOL:PACKAGE ...
# TOOL is a command on PATH, or an absolute path where the stage runs it from there; PACKAGE is
# the Debian package that provides it. A missing tool stops the stage before it does any work,
# naming the tool and its package. Programs of Debian's essential packages (coreutils, dpkg,
# findutils, grep, gzip, sed, tar, util-linux) are on every system and are not stated.
# check-packages.sh beside this file reads the stages' `require` commands (continued with
# backslashes, never built at run time) and fails on a package that CI would not install.
require() {
  local pair tool package stage missing=() packages=()
  stage=$(basename "$0" .sh)
  for pair in "$@"; do
    require_split "$pair" "$stage" || exit 2
    case $tool in
      /*) [ -x "$tool" ] ;;
      *) command -v "$tool" >/dev/null ;;
    esac && continue
    missing+=("$tool (package $package)")
    [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  for pair in "${missing[@]}"; do
    echo "$stage: $pair is missing" >&2
  done
  echo "$stage: apt-get install ${packages[*]} (bash .ci/run installs what CI needs)" >&2
  exit 1
}

# Sets the caller's tool and package from TOOL:PACKAGE $1; on another form, fails with a
# message that starts with $2 (where the pair was written).
require_split() {
  tool=${1%%:*}
  package=${1#*:}
  [ -n "$tool" ] && [ -n "$package" ] && [ "$package" != "$1" ] && return 0
  echo "$2: require '$1' is not TOOL:PACKAGE" >&2
  return 1
}
