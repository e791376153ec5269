# Shared by bench/run, bench/callgrind and the CI smoke stage; sourced, not run.

# Installs the Debian packages among "$@" that are missing (as root, or through sudo).
zym_bench_need() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds the suite in release mode into build directory $1.
zym_bench_build() {
  local dir=$1
  zym_bench_need cmake ninja-build g++ libbenchmark-dev libboost-dev libabsl-dev
  cmake --preset release-ci -B "$dir" -DZYM_BUILD_BENCHMARKS=ON -DZYM_BUILD_TESTS=OFF \
    -DZYM_BUILD_EXAMPLES=OFF -DZYM_BUILD_FUZZERS=OFF >/dev/null
  cmake --build "$dir" -j "${ZYM_JOBS:-8}" --target ZYMBenchSuite ${2:+"$2"}
}
