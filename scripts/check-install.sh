#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks what a packager
# gets: the program, voldex(1) that man renders without a warning, the README
# and the licence; then builds the Debian package and checks that it depends
# on run-time libraries only.
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
echo "installed into a temporary prefix:"
(cd "$work/prefix" && find . -type f | sort | sed 's|^\./|  |')
for f in bin/voldex share/man/man1/voldex.1 share/doc/voldex/README.md share/doc/voldex/LICENSE; do
  [ -f "$work/prefix/$f" ] || fail "$f is not installed"
done
[ -x "$work/prefix/bin/voldex" ] || fail "bin/voldex is not executable"

page="$work/prefix/share/man/man1/voldex.1"
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff fails on voldex.1"
[ -z "$warnings" ] || fail "groff warns on voldex.1: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err") || fail "man -l fails: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS KEYS "DRIVE TABLE" FILES ENVIRONMENT "EXIT STATUS"; do
  grep -q "^$section" <<<"$rendered" || fail "the rendered page has no $section section"
done
echo "man -l renders voldex(1): $(wc -l <<<"$rendered") lines, no warnings"

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || fail "cpack -G DEB fails: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/voldex_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb") Depends: $depends"
[ -n "$depends" ] || fail "the package lists no dependencies"
# Build and test packages have no business in a run-time dependency.
if tr ',' '\n' <<<"$depends" | grep -E -- '-dev\b|gtest|benchmark|tmux|dosfstools|mtools|\barc\b|clang|cmake'; then
  fail "the package depends on build or test packages"
fi
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/voldex usr/share/man/man1/voldex.1 usr/share/doc/voldex/README.md usr/share/doc/voldex/LICENSE; do
  grep -q " \./$f\$" <<<"$contents" || fail "the package holds no /$f"
done
