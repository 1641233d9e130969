# Installs the Debian packages named as arguments that are not installed yet.
# Sourced by the other scripts.
install_packages() {
  local missing="" p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing:$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
}

BUILD_PACKAGES="build-essential cmake pkg-config libncurses-dev libsqlite3-dev zlib1g-dev nettle-dev libxml2-dev libdsk4-dev"
TEST_PACKAGES="libgtest-dev libbenchmark-dev clang libclang-rt-dev tmux dosfstools mtools arc sqlite3 libarchive-zip-perl libxml2-utils libvterm-dev libdsk-utils gzip e2fsprogs strace"
# The manual page check of scripts/check-install.sh.
TEST_PACKAGES="$TEST_PACKAGES man-db groff-base python3 locales"
