#!/usr/bin/env bash
# The image tests without mkfs.fat on PATH: they skip, naming it, while the
# tests that need no tool still run; with VOLDEX_REQUIRE_TOOLS set they fail.
#   missing_tool.sh path/to/voldex_unit_tests
set -u
tests=$1
farm=$(mktemp -d)
trap 'rm -rf "$farm"' EXIT
# Everything on PATH but mkfs.fat (and its other names).
IFS=: read -ra dirs <<<"$PATH:/usr/sbin:/sbin"
for d in "${dirs[@]}"; do
  for f in "$d"/*; do
    n=${f##*/}
    [ -e "$farm/$n" ] || ln -s "$f" "$farm/$n"
  done
done
rm -f "$farm/mkfs.fat" "$farm/mkfs.vfat" "$farm/mkfs.msdos" "$farm/mkdosfs"

filter='FatVolumeTest.*'
fail() { echo "FAIL: $1"; echo "$out"; exit 1; }

out=$(env -u VOLDEX_REQUIRE_TOOLS PATH="$farm" "$tests" --gtest_filter="$filter" 2>&1)
[ $? -eq 0 ] || fail "without VOLDEX_REQUIRE_TOOLS a missing tool must not fail the suite"
grep -q 'mkfs.fat not found' <<<"$out" || fail "the skip does not name mkfs.fat"
grep -q '^\[  SKIPPED \] FatVolumeTest.OldDisketteKnownByMediaByte' <<<"$out" || fail "an image test was not skipped"
grep -q '^\[       OK \] FatVolumeTest.MissingOrEmptyMediumIsNotReady' <<<"$out" || fail "a test needing no tool did not run"
echo "without VOLDEX_REQUIRE_TOOLS: $(grep -c '^\[  SKIPPED \] FatVolumeTest.*(' <<<"$out") skipped, naming mkfs.fat; $(grep -c '^\[       OK \]' <<<"$out") passed"

out=$(VOLDEX_REQUIRE_TOOLS=1 PATH="$farm" "$tests" --gtest_filter="$filter" 2>&1)
[ $? -ne 0 ] || fail "with VOLDEX_REQUIRE_TOOLS a missing tool must fail the suite"
grep -q 'mkfs.fat not found (VOLDEX_REQUIRE_TOOLS is set)' <<<"$out" || fail "the failure does not name mkfs.fat"
grep -q '^\[  FAILED  \] FatVolumeTest.OldDisketteKnownByMediaByte' <<<"$out" || fail "an image test did not fail"
echo "with VOLDEX_REQUIRE_TOOLS=1: $(grep -c '^\[  FAILED  \] FatVolumeTest.*(' <<<"$out") failed, naming mkfs.fat"
