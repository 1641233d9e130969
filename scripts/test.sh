#!/usr/bin/env bash
# Installs what the build and the tests need, builds VOLDEX twice (plain, and
# with AddressSanitizer and UndefinedBehaviorSanitizer), runs every test in
# both, and runs the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/deps.sh
install_packages $BUILD_PACKAGES $TEST_PACKAGES

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

echo "== build (warnings are errors)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLDEX_WERROR=ON -DVOLDEX_TESTS=ON -DVOLDEX_SANITIZE=OFF -DVOLDEX_BENCH=ON -DVOLDEX_DEMO=ON >/dev/null
cmake --build build -j"$JOBS"
echo "== tests"
ctest --test-dir build --output-on-failure -j"$JOBS"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVOLDEX_WERROR=ON -DVOLDEX_TESTS=ON -DVOLDEX_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$JOBS"
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets, ${FUZZ_SECONDS}s each"
  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLDEX_WERROR=ON \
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

if [ -d build/bench ]; then
  echo "== benchmarks"
  for b in build/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    "$b"
  done
fi
