#!/usr/bin/env bash
# The first click on the icon after a start opens the menu, and the menu stays
# open: in a run with a history the statistics' line comes in just after that
# first opening, and the menu must take it in without closing. A click just
# after the menu was shut opens it again.
set -uo pipefail
VESKARO=$1
source "$(dirname "$0")/tray_session.sh"

HOME_DIR=$(mktemp -d)
PID=""
trap 'kill $PID 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
LOG="$HOME_DIR/data/Veskaro/debug-keys.log"
keep_setup_window_shut "$HOME_DIR"
fail() { echo "FAIL: $*"; echo "--- log"; cat "$LOG" 2>/dev/null; echo "--- output"; cat "$HOME_DIR/out.txt"; exit 1; }

# Three dictations of earlier runs: a WAV and its text each.
history="$HOME_DIR/data/Veskaro/history"
mkdir -p "$history"
chmod 700 "$HOME_DIR/data" "$HOME_DIR/data/Veskaro" "$history"
for hours in 1 2 3; do
  base=$(date -d "-$hours hour" +%Y%m%d-%H%M%S)
  { printf 'RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00'
    printf 'data\x00\x00\x00\x00'; } >"$history/$base.wav"
  printf 'raw: きょうはいいてんき\nengine: elevenlabs\nfinal: 今日はいい天気です。散歩に行きましょう。\n' >"$history/$base.txt"
done

start
icon=""
for _ in $(seq 100); do icon=$(windows | head -n 1); [ -n "$icon" ] && break; sleep 0.05; done
[ -n "$icon" ] || fail "no icon window embedded in the tray host"
read -r ix iy iw ih <<<"$icon"

base=$(visible_windows)
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
open=""
for _ in $(seq 100); do [ "$(visible_windows)" -gt "$base" ] && open=yes && break; sleep 0.05; done
[ -n "$open" ] || fail "the first click did not open the menu"
# Nothing tells from outside when the line has come in: the menu is watched
# for a while, far longer than its coming in takes.
for _ in $(seq 30); do
  [ "$(visible_windows)" -gt "$base" ] || fail "the menu closed by itself after the first click"
  sleep 0.05
done
# Opened, shut with Esc and clicked again at once, as a user who changed
# their mind does: the last click comes within the double-click time of the
# one before.
shut() {
  xdotool key Escape
  for _ in $(seq 500); do [ "$(visible_windows)" -le "$base" ] && return 0; sleep 0.01; done
  fail "Esc did not close the menu"
}
opens() {
  xdotool click 1
  for _ in $(seq 500); do [ "$(visible_windows)" -gt "$base" ] && return 0; sleep 0.01; done
  fail "$1"
}
shut
opens "a click after the menu closed did not open it again"
shut
opens "a click just after the menu closed did not open it again"
shut
quit
echo "tray first click: passed"
