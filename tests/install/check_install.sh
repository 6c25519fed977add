#!/usr/bin/env bash
# Installs a built tree into a scratch directory and checks what lands there, then builds the
# Debian package from the same rules, installs it into a scratch dpkg root, runs the packaged
# program and removes the package again.
#   tests/install/check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files a system expects, relative to the prefix.
expected=(
  bin/tvc
  share/man/man1/tvc.1
  share/bash-completion/completions/tvc
  share/zsh/vendor-completions/_tvc
)

echo "== cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in "${expected[@]}"; do
  [ -f "$scratch/prefix/$f" ] || fail "cmake --install left out $f"
done
[ -x "$scratch/prefix/bin/tvc" ] || fail "the installed tvc is not executable"
"$scratch/prefix/bin/tvc" --version | grep -q '^tvc ' || fail "the installed tvc does not run"
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 man -l "$scratch/prefix/share/man/man1/tvc.1" 2>/dev/null | grep -q -- '--cmd' ||
    fail "the installed manual page does not render"
fi
bash -c "source '$scratch/prefix/share/bash-completion/completions/tvc' && complete -p tvc" \
  >/dev/null || fail "the bash completion does not load"

command -v cpack >/dev/null || fail "cpack is missing"
if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  echo "SKIP the Debian package: dpkg-shlibdeps is missing (package dpkg-dev)"
  exit 0
fi

echo "== cpack -G DEB"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" \
  >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/pkg/tvc_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no tvc_*.deb"
contents=$(dpkg-deb -c "$deb")
for f in "${expected[@]}"; do
  grep -q " \./usr/$f\$" <<<"$contents" || fail "the package lacks /usr/$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libssl libcurl liburing libacl1; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done

echo "== dpkg -i and -r in a scratch root"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root's dpkg database knows none of the system's packages, so the dependencies
# are checked above from the package's control data instead.
dpkg=(dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless
      --force-not-root)
"${dpkg[@]}" -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
"$root/usr/bin/tvc" --version | grep -q '^tvc ' || fail "the packaged tvc does not run"
"${dpkg[@]}" -r tvc >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -r failed"; }
left=$(find "$root/usr" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "dpkg -r left files behind: $left"
echo "install and package: ok"
