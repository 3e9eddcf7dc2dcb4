#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the demo or the tests.
#   ./build.sh demo   build and run examples/demo.mel through the stand-in host
#   ./build.sh test   build and run the test suite
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake libboost-dev googletest libgtest-dev libbenchmark-dev libpng-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
build_dir=${BUILD_DIR:-build}

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  demo)
    configure_and_build "$build_dir" -DQV_BUILD_BENCH=OFF
    root=$(pwd)
    # Run from the build folder: the demo loads quillmarrow.so and writes its scene file there.
    (cd "$build_dir" && ./standin "$root/examples/demo.mel")
    ;;
  test)
    configure_and_build "$build_dir"
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
