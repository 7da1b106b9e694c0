#!/usr/bin/env bash
# Makes the arm64 sysroot the cross-build compiles, links and runs its tests against: the libraries'
# Debian packages that scripts/install-deps.sh lists, unpacked for arm64 (not installed, so nothing of
# the machine's own packages changes). SYSROOT names the folder (default
# ~/.cache/tidewell/sysroot-arm64: outside the source tree, where CMake leaves its path absolute).
#
# Two mends make the tree usable from outside: absolute symlinks become relative ones, so they point
# into the sysroot and not at the machine's own files; and its /dev goes, because the emulator looks
# up paths in the sysroot first and a /dev/ptmx there is a plain file that forkpty cannot open.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(realpath -m "${SYSROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/tidewell/sysroot-arm64}")"
packages="$(scripts/install-deps.sh --target-packages | tr ' ' ',')"
# A sysroot made from the same package list is kept; one made from another list is made again.
if [ -e "$root/.complete" ] && [ "$(cat "$root/.complete")" = "$packages" ]; then
  echo "sysroot: $root is made already (remove it to make it again)"
  exit 0
fi
. /etc/os-release
suite="${SUITE:-$VERSION_CODENAME}"
mirror="${MIRROR:-http://deb.debian.org/debian}"
security="${SECURITY_MIRROR:-http://deb.debian.org/debian-security}"

rm -rf "$root"
mmdebstrap --variant=extract --architectures=arm64 --include="$packages" --skip=check/empty \
  "$suite" "$root" \
  "deb $mirror $suite main" "deb $mirror $suite-updates main" "deb $security $suite-security main" </dev/null

find "$root" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
  target="$(readlink "$link")"
  ln -snf "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
done
rm -rf "$root/dev"
echo "$packages" > "$root/.complete"
echo "sysroot: $root ($(du -sh "$root" | cut -f1))"
