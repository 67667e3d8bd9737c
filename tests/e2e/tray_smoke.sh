#!/usr/bin/env bash
# The real program, started by the `veskaro` command as a user starts it,
# starts into the tray, writes its start line, shows its icon in a real tray
# host, points a login entry left by a program that is gone at the command,
# loads no font until its menu opens on a click and quits cleanly through the
# menu's quit item.
set -uo pipefail
VESKARO=$1
COMMAND=$2
source "$(dirname "$0")/tray_session.sh"

HOME_DIR=$(mktemp -d)
keep_setup_window_shut "$HOME_DIR"
trap 'kill $PID 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
LOG="$HOME_DIR/data/Veskaro/debug-keys.log"
ENTRY="$HOME_DIR/config/autostart/veskaro.desktop"
mkdir -p "$(dirname "$ENTRY")"
printf '[Desktop Entry]\nType=Application\nName=Veskaro\nExec="%s"\n' "$HOME_DIR/gone/veskaro" >"$ENTRY"

HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/data XDG_CONFIG_HOME=$HOME_DIR/config XDG_CACHE_HOME=$HOME_DIR/cache \
  QT_QPA_PLATFORM=xcb "$COMMAND" >"$HOME_DIR/out.txt" 2>&1 &
PID=$!

fail() { echo "FAIL: $*"; echo "--- log"; cat "$LOG" 2>/dev/null; echo "--- output"; cat "$HOME_DIR/out.txt"; exit 1; }

# The sound server's client (with the codecs it pulls in) is opened after the
# icon is up, libFLAC with the first FLAC upload; linked, they would load with
# every start.
readelf -d "$VESKARO" | grep NEEDED | grep -E 'libpulse|libsndfile|libFLAC' && fail "the program is linked to a library it opens later"


for _ in $(seq 200); do grep -q 'トレイにアイコンを表示しました' "$LOG" 2>/dev/null && break; sleep 0.05; done
grep -q '起動: Veskaro' "$LOG" || fail "no start line in the diagnostic log"
grep -q 'トレイにアイコンを表示しました' "$LOG" || fail "the tray icon was not shown"
[ "$(stat -c %a "$HOME_DIR/data/Veskaro")" = 700 ] || fail "the data folder is not private"
# Pointed as the program starts its desktop layers, after the icon goes up.
for _ in $(seq 200); do grep -q '自動起動の設定を' "$LOG" && break; sleep 0.05; done
grep -qx "Exec=\"$(readlink -f "$COMMAND")\"" "$ENTRY" || fail "the login entry does not start the command: $(grep Exec "$ENTRY")"

icon=""
for _ in $(seq 100); do icon=$(windows | head -n 1); [ -n "$icon" ] && break; sleep 0.05; done
[ -n "$icon" ] || fail "no icon window embedded in the tray host"
read -r ix iy iw ih <<<"$icon"
# An idle program draws no text: the fonts (fontconfig's configuration, the
# CJK font's megabytes) are loaded as its menu first opens.
fonts_mapped() { grep -qE '\.(ttf|ttc|otf)$' /proc/$PID/maps; }
fonts_mapped && fail "the fonts were loaded at the start, before the menu opened"
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1

menu=""
for _ in $(seq 100); do menu=$(windows | awk -v iy="$iy" '$2 != iy' | head -n 1); [ -n "$menu" ] && break; sleep 0.05; done
[ -n "$menu" ] || fail "the menu did not open on a click"
fonts_mapped || fail "the open menu's fonts are not in the program's mappings, where the start's check looks"
read -r mx my mw mh <<<"$menu"
# The quit item is the menu's last item.
xdotool mousemove $((mx + mw / 2)) $((my + mh - 11)) click 1

for _ in $(seq 200); do kill -0 $PID 2>/dev/null || break; sleep 0.05; done
kill -0 $PID 2>/dev/null && fail "the program did not quit from its menu"
wait $PID; code=$?
[ $code -eq 0 ] || fail "exit code $code"
grep -q '終了' "$LOG" || fail "no quit line in the diagnostic log"
echo "tray smoke: passed"
