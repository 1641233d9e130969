#!/usr/bin/env bash
# Builds VOLDEX and starts it in demo/, made afresh on every run: drive A:
# holds a ready diskette image (DEMO.IMG, label DEMODISK) with files and an
# ARC archive to catalogue, VOLDEX.CFG names A: as the diskette drive, and
# there is no catalogue yet. The last run's demo/ (its catalogue, printouts
# and any change made to the image) is removed first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_packages $BUILD_PACKAGES
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLDEX_TESTS=OFF -DVOLDEX_DEMO=ON >/dev/null
cmake --build build-demo -j"${JOBS:-$(nproc)}" --target voldex voldex-mkdemo >/dev/null
rm -rf demo
build-demo/voldex-mkdemo demo
cd demo
exec ../build-demo/voldex
