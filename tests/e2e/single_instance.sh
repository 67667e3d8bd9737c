#!/usr/bin/env bash
# A second start while the program runs: the second process shows the first
# one's menu over the session bus and ends at once, without a second tray
# icon; the first keeps running with its icon. "--toggle" and "--cancel" reach
# the running copy the same way, and fail plainly when no copy runs.
set -uo pipefail
VESKARO=$1
source "$(dirname "$0")/tray_session.sh"

HOME_DIR=$(mktemp -d)
keep_setup_window_shut "$HOME_DIR"
PID=""; SECOND=""
trap 'kill $SECOND $PID 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
LOG="$HOME_DIR/data/Veskaro/debug-keys.log"
# Only the tray is driven here: the first-run checklist is kept from opening
# by itself through its own "do not show again" setting.
mkdir -p "$HOME_DIR/config/Veskaro"
printf '{\n  "firstRunSetup.suppressAutoShow" : {\n    "type" : "bool",\n    "value" : true\n  }\n}\n' \
  >"$HOME_DIR/config/Veskaro/defaults.json"
start() {
  HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/data XDG_CONFIG_HOME=$HOME_DIR/config XDG_CACHE_HOME=$HOME_DIR/cache \
    QT_QPA_PLATFORM=xcb "$VESKARO" >>"$HOME_DIR/out.txt" 2>&1 &
}
fail() { echo "FAIL: $*"; echo "--- log"; cat "$LOG" 2>/dev/null; echo "--- output"; cat "$HOME_DIR/out.txt"; exit 1; }

send() {
  HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/data XDG_CONFIG_HOME=$HOME_DIR/config XDG_CACHE_HOME=$HOME_DIR/cache \
    env -u DISPLAY -u WAYLAND_DISPLAY "$VESKARO" "$@" 2>"$HOME_DIR/command-err.txt" >"$HOME_DIR/command-out.txt"
}

# No copy runs yet: the command says so on stderr and fails.
send --toggle && fail "--toggle succeeded with no running copy"
grep -q '起動中の Veskaro が見つかりません' "$HOME_DIR/command-err.txt" || fail "--toggle gave no reason: $(cat "$HOME_DIR/command-err.txt")"

start; PID=$!
for _ in $(seq 200); do grep -q 'トレイにアイコンを表示しました' "$LOG" 2>/dev/null && break; sleep 0.05; done
grep -q 'トレイにアイコンを表示しました' "$LOG" || fail "the first start showed no tray icon"
icons_before=$(visible_windows)

start; SECOND=$!
for _ in $(seq 200); do kill -0 $SECOND 2>/dev/null || break; sleep 0.05; done
kill -0 $SECOND 2>/dev/null && fail "the second start kept running"
wait $SECOND; code=$?; SECOND=""
[ $code -eq 0 ] || fail "the second start ended with $code"
grep -q '二重起動: 起動中の Veskaro のメニューを開いて終了します' "$LOG" || fail "the second start did not reach the first"
grep -q '二重起動の知らせ: メニューを開きます' "$LOG" || fail "the first start was not asked to show its menu"
[ "$(grep -c '起動: Veskaro' "$LOG")" -eq 1 ] || fail "the second start went on starting"

# The first one's menu is open: one more window of ours than its icon alone.
menu=""
for _ in $(seq 100); do [ "$(visible_windows)" -gt "$icons_before" ] && menu=yes && break; sleep 0.05; done
[ -n "$menu" ] || fail "the running copy's menu did not open"
kill -0 $PID 2>/dev/null || fail "the first start ended"

xdotool key Escape

# A desktop shortcut's commands reach the running copy without a display.
send --toggle || fail "--toggle failed with a running copy: $(cat "$HOME_DIR/command-err.txt")"
send --cancel || fail "--cancel failed with a running copy: $(cat "$HOME_DIR/command-err.txt")"
grep -q 'コマンドラインからの開始/停止 (--toggle)' "$LOG" || fail "the running copy did not get --toggle"
grep -q 'コマンドラインからの取り消し (--cancel)' "$LOG" || fail "the running copy did not get --cancel"
[ "$(grep -c '起動: Veskaro' "$LOG")" -eq 1 ] || fail "a command start went on starting"
kill -0 $PID 2>/dev/null || fail "the first start ended after the commands"

kill -TERM $PID; wait $PID
echo "single instance: passed"
