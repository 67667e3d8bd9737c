#!/usr/bin/env bash
# Debian 13 as its users meet it: the project built in a Debian 13 root with
# its own compiler and Qt, without a warning; the program on a headless
# GNOME 48 and Plasma 6; the package made there names Debian 13's libraries,
# installs into a fresh Debian 13 root with apt and starts
# (install_debian.sh's checks); the unit tests run there. Needs root and the
# package registry; skips without debootstrap or unshare, or where the
# registry does not answer or the disk is short.
#
# Part of the default run, before the other tests, inside what is left of the
# run's budget once their time is kept back (VESKARO_DEADLINE, seconds since
# the epoch, and VESKARO_KEPT_BACK, seconds, from scripts/test; run alone,
# VESKARO_BUDGET_MINUTES from now, default 75): whole where its
# estimate for this machine fits (scripts/debian13 estimate: the cores, and
# the root, build folder and compiler cache a last run kept), without the
# unit tests where only the rest fits, and not at all where that does not. What
# it leaves out it names with the reason, in VESKARO_STAGE_REPORT where
# scripts/test asks for it, and exits 77: never a silent pass.
# VESKARO_DEBIAN13=0 leaves it out; scripts/test -L debian13 runs it alone.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
export VESKARO_DEADLINE=${VESKARO_DEADLINE:-$(( $(date +%s) + ${VESKARO_BUDGET_MINUTES:-75} * 60 ))}
REPORT=${VESKARO_STAGE_REPORT:-/dev/null}
: >"$REPORT"
say() { echo "$*"; echo "$*" >>"$REPORT"; }
# Whether scripts/test runs the stage unless VESKARO_DEBIAN13 says (1 or 0):
# this one line turns it on by default.
BY_DEFAULT=1
if [ "${VESKARO_DEBIAN13:-$BY_DEFAULT}" != 1 ]; then
  say "left out (VESKARO_DEBIAN13=0)"
  exit 77
fi
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null || ! command -v unshare >/dev/null; then
  say "the Debian 13 root needs root, debootstrap and unshare"
  exit 77
fi

left=$(( VESKARO_DEADLINE - $(date +%s) ))
state=$(bash "$SRC/scripts/debian13" state)
whole=$(bash "$SRC/scripts/debian13" estimate test)
part=$(bash "$SRC/scripts/debian13" estimate desktops)
plan="$(nproc) cores, $state; about $(( whole / 60 )) min whole, $(( part / 60 )) min without the unit tests, $(( left / 60 )) min left of the budget$([ "${VESKARO_KEPT_BACK:-0}" -gt 0 ] && echo " once $(( VESKARO_KEPT_BACK / 60 )) min are kept back for the other tests")"
# Where the desktops fit, the stage starts: its unit tests come last and are
# built and run only where the time left still holds them.
# VESKARO_DEBIAN13_UNIT_TESTS=0 leaves them out.
mode=test
[ "${VESKARO_DEBIAN13_UNIT_TESTS:-1}" = 0 ] && mode=desktops
if [ $mode = test ] && [ "$left" -ge $(( whole * 5 / 4 )) ]; then
  echo "== the Debian 13 stage (whole): $plan"
elif [ "$left" -ge $(( part * 5 / 4 )) ]; then
  echo "== the Debian 13 stage ($([ $mode = test ] && echo "its unit tests where time is left" || echo "without the unit tests")): $plan"
  [ $mode = test ] || say "the unit tests in the root left out (VESKARO_DEBIAN13_UNIT_TESTS=0)"
else
  say "left out: $plan"
  exit 77
fi

OUT=$(mktemp -d /var/tmp/veskaro-debian13-out.XXXXXX) || exit 1
trap 'rm -rf "$OUT"' EXIT
bash "$SRC/scripts/debian13" "$mode" "$OUT"
code=$?
[ -f "$OUT/report" ] && cat "$OUT/report" >>"$REPORT"
# A package made although a part failed or was left out is still installed
# and started: one run shows all that fails.
deb=$(ls "$OUT"/veskaro_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  # 77: the registry does not answer, the disk is short or the budget ran
  # out before there was a package (the report says which).
  [ $code -eq 77 ] && exit 77
  say "FAIL: the Debian 13 root made no package"
  exit 1
fi
dpkg-deb -f "$deb" Depends | grep -q 'libicu72' && { say "FAIL: the Debian 13 package names Debian 12's ICU"; exit 1; }
started=$SECONDS
if bash "$HERE/install_debian.sh" trixie "$deb"; then
  say "the package installed into a fresh Debian 13 root and started: $(( (SECONDS - started) / 60 )) min"
else
  say "the package installed into a fresh Debian 13 root: FAILED"
  exit 1
fi
# A part left out is never a silent pass.
[ $code -eq 0 ] && [ $mode = desktops ] && exit 77
exit $code
