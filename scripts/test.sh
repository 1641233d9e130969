#!/usr/bin/env bash
# Installs what the build and the tests need, then builds VOLDEX with g++ and
# clang++, each in Debug and Release, warnings as errors, and runs every test
# in each; builds and runs the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; runs the fuzz targets for a bounded time, the
# benchmarks, and checks an install and the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/deps.sh
install_packages $BUILD_PACKAGES $TEST_PACKAGES

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
# A test that needs a missing host tool fails here rather than skip.
export VOLDEX_REQUIRE_TOOLS=1
# mkfs.fat and fsck.fat live in sbin, which a user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
started=$SECONDS

step() { echo "== $* ($((SECONDS - started))s)"; }

# build_and_test DIR COMPILER BUILD_TYPE [CMAKE OPTIONS...]
build_and_test() {
  local dir=$1 cxx=$2 type=$3
  shift 3
  step "$cxx $type build, warnings are errors: $("$cxx" --version | head -n 1)"
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$type" -DVOLDEX_WERROR=ON \
    -DVOLDEX_TESTS=ON -DVOLDEX_BENCH=ON -DVOLDEX_DEMO=ON "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
  step "$cxx $type tests"
  ctest --test-dir "$dir" --output-on-failure -j"$JOBS"
}

build_and_test build-gcc-debug g++ Debug
build_and_test build-gcc-release g++ Release
build_and_test build-clang-debug clang++ Debug
build_and_test build-clang-release clang++ Release

step "AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-asan g++ Debug -DVOLDEX_SANITIZE=ON

if [ -f fuzz/CMakeLists.txt ]; then
  step "fuzz targets, ${FUZZ_SECONDS}s each"
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLDEX_WERROR=ON \
    -DVOLDEX_FUZZ=ON -DVOLDEX_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j"$JOBS"
  for target in build-fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target" _fuzz)
    corpus=$(mktemp -d)
    regressions="fuzz/regressions/${name%%_*}"  # fat_volume -> fat, arc_reader -> arc
    mkdir -p "$regressions"
    # The kept inputs must still pass, then a bounded run looks for new ones.
    kept=$(find "$regressions" -type f)
    if [ -n "$kept" ]; then
      "$target" $kept >/dev/null 2>&1 || { echo "a kept input of $name fails"; exit 1; }
    fi
    # Diskette images run to 2.88 MB: without a limit that large, libFuzzer
    # would never try an input beyond the size of its seeds' smallest layouts.
    limits=""
    case "$name" in fat_volume|dsk_image) limits="-max_len=3145728 -rss_limit_mb=4096" ;; esac
    "$target" -max_total_time="$FUZZ_SECONDS" $limits -artifact_prefix="$regressions/" "$corpus" "$regressions" 2>&1 | tail -n 2
    rm -rf "$corpus"
  done
fi

if [ -d build-gcc-release/bench ]; then
  step "benchmarks (g++ Release)"
  for b in build-gcc-release/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    "$b"
  done
fi

step "install into a temporary prefix, and the Debian package"
./scripts/check-install.sh build-gcc-release

step "done"
