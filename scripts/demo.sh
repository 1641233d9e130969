#!/usr/bin/env bash
# Builds VOLDEX and starts it in demo/, whose drive A: holds a ready diskette
# image (DEMO.IMG, label DEMODISK) with files and an ARC archive to catalogue.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_packages $BUILD_PACKAGES
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLDEX_TESTS=OFF -DVOLDEX_DEMO=ON >/dev/null
cmake --build build-demo -j"$(nproc)" --target voldex voldex-mkdemo >/dev/null
[ -f demo/DEMO.IMG ] || build-demo/voldex-mkdemo demo
cd demo
exec ../build-demo/voldex
