#!/usr/bin/env bash
# --version and --help answer in one line each and exit, with no display and
# no session bus to reach: they are answered before Qt starts.
set -uo pipefail
VESKARO=$1
VERSION=$2
# The `veskaro` command as installed, which starts the program.
COMMAND=$3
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
# as it loads, which is before main (Debian's Qt brings it). The command
# puts the policy in the program's environment; the program started by
# itself starts itself once more with it. A policy the user chose stays.
# LD_DEBUG=files counts the program's loads: one through the command.
openmp() { env -u OMP_WAIT_POLICY OMP_DISPLAY_ENV=VERBOSE LD_DEBUG=files "${@:2}" "$1" --version 2>&1; }
loads() { grep -c 'file=libQt6Core.so.6 .*needed by' <<<"$1"; }
for start in "$COMMAND 1" "$VESKARO 2"; do
  read -r program expected <<<"$start"
  out=$(openmp "$program")
  [[ $out == *"GOMP_SPINCOUNT = '0'"* ]] || fail "$program: OpenMP's threads spin while they wait: $out"
  [[ $out == *"Veskaro $VERSION"* ]] || fail "$program: no version: $out"
  [ "$(loads "$out")" = "$expected" ] || fail "$program: the program loaded $(loads "$out") times, not $expected"
  out=$(openmp "$program" OMP_WAIT_POLICY=ACTIVE)
  [[ $out == *"OMP_WAIT_POLICY = 'ACTIVE'"* ]] || fail "$program: the user's wait policy was replaced: $out"
  [ "$(loads "$out")" = 1 ] || fail "$program: with a policy set the program loaded $(loads "$out") times"
done
# A command without the program beside it says so.
lone=$(mktemp -d)
cp "$COMMAND" "$lone/veskaro"
out=$("$lone/veskaro" --version 2>&1); code=$?
rm -rf "$lone"
[ $code -eq 127 ] && [[ $out == *"program is not beside"* ]] || fail "a command without its program: $code $out"
# Anything else starts the program, which needs the display it lacks here.
out=$(run --no-such-option) && fail "without a display a start succeeded: $out"
echo "command line: passed"
