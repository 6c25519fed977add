#!/usr/bin/env bash
# Installs the Debian packages tvc needs, and only those that are missing, so that a configured
# machine pays nothing for this step.
#   scripts/setup.sh          what building and running tvc need (used by ./tvc)
#   scripts/setup.sh --test   that, and the tools the test suite uses (used by ./test)
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libssl-dev libxxhash-dev liburing-dev libacl1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libsystemd-dev
)

if [ "${1:-}" = "--test" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    e2fsprogs util-linux
    # copy-on-write file systems for the extent-cloning tests (loop images)
    btrfs-progs xfsprogs
    # tests prepare and check ACLs and attributes (getfacl, setfacl, getfattr) and make vfat images
    acl attr dosfstools
    # the lock-annotation build and the formatting check
    clang clang-format
    # the Debian package test (dpkg-shlibdeps works out the package's dependencies)
    dpkg-dev
    # a private bus for the login manager tests
    dbus-daemon
    # The Windows build: the mingw-w64 cross compiler (POSIX threads), GoogleTest's source to
    # build the Windows test programs, Wine to run them.
    g++-mingw-w64-x86-64-posix googletest wine64
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "tvc: these packages are missing: ${missing[*]}" >&2
  echo "tvc: run this command as root (or install them with: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi

echo "tvc: installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >&2
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
