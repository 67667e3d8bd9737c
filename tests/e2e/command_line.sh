#!/usr/bin/env bash
# --version and --help answer in one line each and exit, with no display and
# no session bus to reach: they are answered before Qt starts.
set -uo pipefail
VESKARO=$1
VERSION=$2
fail() { echo "FAIL: $*"; exit 1; }

ulimit -c 0
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM "$VESKARO" "$@" 2>&1; }
for flag in --version -v; do
  out=$(run "$flag") || fail "$flag exited with $?: $out"
  [ "$out" = "Veskaro $VERSION" ] || fail "$flag answered '$out'"
done
for flag in --help -h; do
  out=$(run "$flag") || fail "$flag exited with $?: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$flag answered more than one line: $out"
  [[ $out == *"--version"* ]] || fail "$flag does not name --version: $out"
done
# The decoding threads wait for each other asleep: OpenMP reads its policy
# as it loads, which is before main (Debian's Qt brings it), so the program
# asks before any library starts. A policy the user chose stays.
openmp() { env -u OMP_WAIT_POLICY OMP_DISPLAY_ENV=VERBOSE "$@" "$VESKARO" --version 2>&1; }
out=$(openmp)
[[ $out == *"GOMP_SPINCOUNT = '0'"* ]] || fail "OpenMP's threads spin while they wait: $out"
out=$(openmp OMP_WAIT_POLICY=ACTIVE)
[[ $out == *"OMP_WAIT_POLICY = 'ACTIVE'"* ]] || fail "the user's wait policy was replaced: $out"
# Anything else starts the program, which needs the display it lacks here.
out=$(run --no-such-option) && fail "without a display a start succeeded: $out"
echo "command line: passed"
