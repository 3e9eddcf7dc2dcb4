#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the demo or the tests.
#   ./build.sh demo          build and run examples/demo.mel through the stand-in host
#   ./build.sh test          build and run the test suite
#   ./build.sh asan [secs]   one clang build with AddressSanitizer and UndefinedBehaviorSanitizer (and
#                            fuzzing coverage) of the whole suite and the fuzz targets: runs the suite,
#                            then each fuzz target for secs seconds (default 0: none)
#   ./build.sh tsan          the suites labelled "parallel" built with ThreadSanitizer, and run
#   ./build.sh fuzz [secs]   the fuzz targets of that clang build only, each run for secs (default 60)
# Any sanitizer report or fuzzer finding fails the command.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake libboost-dev googletest libgtest-dev libbenchmark-dev libpng-dev)
# libFuzzer comes with clang's runtime libraries.
case "${1:-}" in asan|fuzz) packages+=(clang libclang-rt-dev) ;; esac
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

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

configure_and_build() {
  configure "$@"
  cmake --build "$1" -j "$jobs"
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
  asan)
    configure build-asan -DCMAKE_CXX_COMPILER=clang++ -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=ON
    cmake --build build-asan -j "$jobs" --target all_tests fuzz_targets
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
    if [ "${2:-0}" != 0 ]; then fuzz/run "$2" build-asan; fi
    ;;
  tsan)
    configure build-tsan -DQV_BUILD_BENCH=OFF -DQV_SANITIZE=thread
    cmake --build build-tsan -j "$jobs" --target parallel_tests
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L parallel
    ;;
  fuzz)
    configure build-asan -DCMAKE_CXX_COMPILER=clang++ -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=ON
    cmake --build build-asan -j "$jobs" --target fuzz_targets
    fuzz/run "${2:-60}" build-asan
    ;;
  *)
    echo "usage: $0 demo|test|asan|tsan|fuzz [seconds]" >&2
    exit 2
    ;;
esac
