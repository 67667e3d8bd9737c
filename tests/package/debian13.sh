#!/usr/bin/env bash
# Debian 13 as its users meet it: the project built in a Debian 13 root with
# its own compiler and Qt, without a warning; the unit tests run there; the
# package made there names Debian 13's libraries, installs into a fresh
# Debian 13 root with apt and starts (install_debian.sh's checks). Needs root
# and the package registry; skips without debootstrap or unshare, or where
# the registry does not answer or the disk is short.
#
# Part of the default run: a fresh 8-core machine spends about half an hour
# here (the root made and provisioned, then the whole program with its tests
# and whisper.cpp's backends built again with another compiler), a later run
# on the same machine about a quarter of an hour, and the root and its build
# keep about 4 GB (README). VESKARO_DEBIAN13=0 leaves it out;
# scripts/test -L debian13 runs it alone.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
# Whether scripts/test runs the stage unless VESKARO_DEBIAN13 says (1 or 0):
# this one line turns it on by default.
BY_DEFAULT=1
if [ "${VESKARO_DEBIAN13:-$BY_DEFAULT}" != 1 ]; then
  echo "the Debian 13 stage is left out (VESKARO_DEBIAN13=0)"
  exit 77
fi
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null || ! command -v unshare >/dev/null; then
  echo "the Debian 13 root needs root, debootstrap and unshare"
  exit 77
fi
OUT=$(mktemp -d /var/tmp/veskaro-debian13-out.XXXXXX) || exit 1
trap 'rm -rf "$OUT"' EXIT
bash "$SRC/scripts/debian13" test "$OUT"
code=$?
# 77: the registry does not answer or the disk is short (it says which).
[ $code -eq 77 ] && exit 77
# A package made although a test there failed is still installed and
# started: one run shows all that fails.
deb=$(ls "$OUT"/veskaro_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: the Debian 13 root made no package" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libicu72' && { echo "FAIL: the Debian 13 package names Debian 12's ICU" >&2; exit 1; }
bash "$HERE/install_debian.sh" trixie "$deb" || exit 1
[ $code -eq 0 ] || exit 1
