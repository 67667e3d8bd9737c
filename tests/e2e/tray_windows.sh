#!/usr/bin/env bash
# The real program opens its windows from the tray menu, each built from the
# real services: the menu is driven from the keyboard as a user would, and a
# window of ours with the row's title must appear. Choosing a row again
# brings the same window back instead of a second one.
set -uo pipefail
VESKARO=$1
source "$(dirname "$0")/tray_session.sh"
command -v xdotool >/dev/null || exit 77

HOME_DIR=$(mktemp -d)
PID=""
trap 'kill $PID 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
LOG="$HOME_DIR/data/Veskaro/debug-keys.log"
keep_setup_window_shut "$HOME_DIR"
fail() { echo "FAIL: $*"; echo "--- log"; cat "$LOG" 2>/dev/null; echo "--- output"; cat "$HOME_DIR/out.txt"; exit 1; }

HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/data XDG_CONFIG_HOME=$HOME_DIR/config XDG_CACHE_HOME=$HOME_DIR/cache \
  QT_QPA_PLATFORM=xcb "$VESKARO" >"$HOME_DIR/out.txt" 2>&1 &
PID=$!
for _ in $(seq 200); do grep -q 'トレイにアイコンを表示しました' "$LOG" 2>/dev/null && break; sleep 0.05; done
grep -q 'トレイにアイコンを表示しました' "$LOG" || fail "the tray icon was not shown"
for _ in $(seq 100); do grep -q '音声モデルがないので' "$LOG" && break; sleep 0.05; done

icon=""
for _ in $(seq 100); do icon=$(windows | head -n 1); [ -n "$icon" ] && break; sleep 0.05; done
[ -n "$icon" ] || fail "no icon window embedded in the tray host"
read -r ix iy iw ih <<<"$icon"

# Opens the menu and sends the keys; the rows that can be chosen are, in
# order: start, copy, privacy mode, the mode submenu, history, the dictionary
# and snippet submenus, file transcription, the other-features submenu
# (emoji, stats, typing speed, backup, first-run setup, feedback), help,
# settings, quit.
choose() {
  # A click right after the menu closed is taken as the closing click.
  sleep 0.5
  xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
  local open=""
  for _ in $(seq 100); do [ "$(visible_windows)" -gt "$1" ] && open=yes && break; sleep 0.05; done
  [ -n "$open" ] || fail "the menu did not open"
  shift
  xdotool key "$@"
}

expect_window() { # id, title
  local id=$1 title=$2 found=""
  for _ in $(seq 100); do grep -q "ウィンドウを開く: $id\$" "$LOG" && break; sleep 0.05; done
  grep -q "ウィンドウを開く: $id\$" "$LOG" || fail "$id was not opened"
  for _ in $(seq 100); do found=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1); [ -n "$found" ] && break; sleep 0.05; done
  [ -n "$found" ] || fail "no window titled $title"
  kill -0 $PID 2>/dev/null || fail "the program ended opening $id"
}

down() { local n=$1 keys=(); for _ in $(seq "$n"); do keys+=(Down); done; echo "${keys[@]}"; }

base=$(visible_windows)
# Right opens a submenu on its first row.
choose "$base" $(down 6) Right Return;  expect_window dictionary-editor "Veskaro 辞書"
base=$(visible_windows)
choose "$base" $(down 5) Return;  expect_window history-viewer "録音履歴"
base=$(visible_windows)
choose "$base" $(down 11) Return; expect_window settings "Veskaro 設定"
base=$(visible_windows)
choose "$base" $(down 10) Return; expect_window help "Veskaro 使い方"
base=$(visible_windows)
choose "$base" $(down 9) Right Down Return; expect_window stats-viewer "Veskaro 使用統計"
base=$(visible_windows)
choose "$base" $(down 9) Right Down Down Return; expect_window typing-speed "入力速度をはかる"
base=$(visible_windows)
choose "$base" $(down 9) Right Down Down Down Down Return; expect_window first-run-setup "Veskaro はじめの設定"

# The settings row again: the same single window.
before=$(visible_windows)
choose "$before" $(down 11) Return
for _ in $(seq 100); do [ "$(grep -c 'ウィンドウを開く: settings$' "$LOG")" -ge 2 ] && break; sleep 0.05; done
[ "$(grep -c 'ウィンドウを開く: settings$' "$LOG")" -ge 2 ] || fail "the settings row did nothing the second time"
sleep 0.3
[ "$(xdotool search --name '^Veskaro 設定$' | wc -l)" -eq 1 ] || fail "a second settings window opened"

# The file chooser too, which runs a loop of its own: the program ends
# cleanly with it and every window above open.
base=$(visible_windows)
choose "$base" $(down 8) Return
chooser=""
for _ in $(seq 100); do chooser=$(xdotool search --name '^音声ファイルを文字起こし$' 2>/dev/null | head -n 1); [ -n "$chooser" ] && break; sleep 0.05; done
[ -n "$chooser" ] || fail "the file chooser did not open"

kill -TERM $PID; wait $PID; code=$?; PID=""
[ $code -eq 0 ] || fail "exit code $code"
grep -q '^.*終了$' "$LOG" || fail "the program did not reach its end"
echo "tray windows: passed"
