#!/usr/bin/env bash
# One headless GNOME Shell session on Wayland for gnome_tray.sh, run as the
# test user inside a session bus of its own:
#   gnome_session.sh with|without PROGRAM
# In both: the portal's consent dialogs (global shortcuts, remote desktop
# keyboard) answered through their accessibility, and the start/stop keys
# pressed on the desktop's keyboard reach the program as the portal's
# shortcut, pressed and released. The user then gives push-to-talk a key in
# GNOME's settings (the dialog binds only start/stop's); with the extension,
# a second start of the program asks nothing, the desktop having kept both
# consents, and the push-to-talk key's press and release reach it. Then, in
# both, dictations on the cloud recogniser's stand-in (20 with the extension,
# 3 without; VESKARO_GNOME_DICTATIONS sets how many) and one more spoken
# while push-to-talk is held paste into a native GTK 4 field, and one into a
# native Wayland Qt field, each giving the clipboard back byte for byte.
set -uo pipefail
MODE=$1 PROGRAM=$2
# The key the user gives push-to-talk: F8.
PTT_KEY=0xffc5
HERE=$(cd "$(dirname "$0")" && pwd)
LOG="$XDG_DATA_HOME/Veskaro/debug-keys.log"
fail() {
  echo "FAIL ($MODE the extension): $*" >&2
  echo "--- diagnostic log"; cat "$LOG" 2>/dev/null
  echo "--- program"; tail -n 30 "$XDG_RUNTIME_DIR/veskaro.out" 2>/dev/null
  echo "--- shell"; tail -n 30 "$XDG_RUNTIME_DIR/shell.log"
  exit 1
}
# wait_log, keys, open_field, dictate_rounds, toggle_pressed_and_released.
. "$HERE/dictation_user.sh"

# Dictations on the cloud recogniser's stand-in into a GTK 4 field running
# natively on the shell, $1 of them in a row: each text must land once, and
# the clipboard the user had must come back byte for byte after each.
dictation() {
  local rounds=$1 state="$XDG_RUNTIME_DIR/field" transcript="今日はいい天気です。"
  local key="sk_$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  rm -f "$XDG_RUNTIME_DIR"/cloud.* "$state".*
  python3 "$HERE/gnome_desktop.py" cloud "$XDG_RUNTIME_DIR/cloud" "$transcript" & PIDS+=($!)
  for _ in $(seq 100); do [ -s "$XDG_RUNTIME_DIR/cloud.port" ] && break; sleep 0.05; done
  [ -s "$XDG_RUNTIME_DIR/cloud.port" ] || fail "the speech-to-text stand-in did not start"
  python3 "$HERE/gnome_desktop.py" store-key veskaro.elevenlabs veskaro "$key" || fail "the key ring took no key"
  python3 "$HERE/gnome_desktop.py" dictation-setup "$XDG_CONFIG_HOME/Veskaro/defaults.json" \
    "$(cat "$XDG_RUNTIME_DIR/cloud.port")" "$XDG_RUNTIME_DIR/speech.wav" || fail "could not write the settings"
  # Push-to-talk on: under the portal any key chosen here reads as the
  # portal's push-to-talk shortcut, which has the key the user gave it.
  python3 - "$XDG_CONFIG_HOME/Veskaro/defaults.json" <<'PY' || fail "could not write the settings"
import json, sys
settings = json.load(open(sys.argv[1], encoding="utf-8"))
settings["pushToTalkEnabled"] = {"type": "bool", "value": True}
settings["pushToTalkKey"] = {"type": "string", "value": "rightControl"}
json.dump(settings, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY

  : >"$LOG"
  "$PROGRAM" >"$XDG_RUNTIME_DIR/veskaro.out" 2>&1 & VPID=$!; PIDS+=($VPID)
  wait_log 'ポータル: 全体のショートカット' 20 || fail "the program did not find its shortcuts"
  wait_log 'ポータル: キーボードが使えます' 20 || fail "the program did not get the keyboard back"
  # Without a tray the program shows its menu's window once its wait for one
  # is over; the user then goes on in the field.
  if [ "$MODE" = without ]; then
    wait_log 'ウィンドウを開く: menu' 15 || fail "without a tray the program showed no window"
  fi
  open_field "$state" "GTK" python3 "$HERE/gnome_desktop.py" field "$state"
  local gtk=${PIDS[-1]}
  dictate_rounds "$rounds" "$state" "$transcript" $PTT_KEY
  # A native Wayland Qt field, opened once the GTK window is gone (a window
  # opened over one that has the keyboard stays behind it).
  kill $gtk
  wait $gtk 2>/dev/null
  open_field "$state-qt" "Qt" env QT_QPA_PLATFORM=wayland python3 "$HERE/kde_desktop.py" field "$state-qt"
  dictate_rounds 1 "$state-qt" "$transcript"

  grep -q 'デスクトップがクリップボードを受け取らない' "$LOG" && fail "a paste waited in vain for the desktop"
  kill -TERM $VPID
  wait $VPID
  echo "GNOME $MODE the extension: $rounds dictations and one with push-to-talk into a GTK 4 field and one into a Qt field, the clipboard given back after each"
}

# Before anything activates the portal, or it takes its GTK backend.
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 GDK_BACKEND=wayland
dbus-update-activation-environment XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY GDK_BACKEND
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1
# The launcher entry under the application id, as the package installs it:
# the portal and the shortcut dialog know the program by it.
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Veskaro\nExec=%s\nIcon=veskaro\n' "$PROGRAM" \
  >"$XDG_DATA_HOME/applications/jp.orvendel.veskaro.desktop"
if [ "$MODE" = with ]; then
  gsettings set org.gnome.shell enabled-extensions "['ubuntu-appindicators@ubuntu.com']" || fail "gsettings"
fi

# The user's key ring and sound server, as a GNOME login starts them.
printf gnome-keyring | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$XDG_RUNTIME_DIR/keyring.env" 2>/dev/null & PIDS+=($!)
pulseaudio -n -F "$HERE/../e2e/pulse.pa" --exit-idle-time=-1 --daemonize=no 2>"$XDG_RUNTIME_DIR/pa.log" & PIDS+=($!)
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

gnome-shell --headless --wayland --virtual-monitor 1280x800 >"$XDG_RUNTIME_DIR/shell.log" 2>&1 & PIDS+=($!)
for _ in $(seq 1200); do grep -q 'GNOME Shell started' "$XDG_RUNTIME_DIR/shell.log" && break; sleep 0.05; done
grep -q 'GNOME Shell started' "$XDG_RUNTIME_DIR/shell.log" || fail "GNOME Shell did not start"
mkfifo "$XDG_RUNTIME_DIR/hands"
python3 "$HERE/gnome_desktop.py" hands "$XDG_RUNTIME_DIR/hands" 2>"$XDG_RUNTIME_DIR/hands.log" & PIDS+=($!)
for _ in $(seq 100); do [ -f "$XDG_RUNTIME_DIR/hands.done" ] && break; sleep 0.05; done
[ -f "$XDG_RUNTIME_DIR/hands.done" ] || fail "no keyboard on the desktop: $(cat "$XDG_RUNTIME_DIR/hands.log")"
# It starts in the Overview, where windows get no focus.
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null 2>&1
# XWayland, started on demand by the shell.
DISPLAY=
for socket in /tmp/.X11-unix/X*; do [ -S "$socket" ] && DISPLAY=":${socket##*/X}" && break; done
[ -n "$DISPLAY" ] || fail "the shell offers no XWayland display"
# Its X server takes only clients with the shell's key.
for auth in "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*; do [ -f "$auth" ] && export XAUTHORITY=$auth; done
export DISPLAY
if [ "$MODE" = with ]; then
  for _ in $(seq 200); do
    gdbus introspect --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher >/dev/null 2>&1 && break
    sleep 0.05
  done
fi

# The program's own session variables, as on a GNOME login.
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
python3 "$HERE/gnome_desktop.py" consent 40 >"$XDG_RUNTIME_DIR/consent.log" 2>&1 & CONSENT=$!; PIDS+=($CONSENT)
"$PROGRAM" >"$XDG_RUNTIME_DIR/veskaro.out" 2>&1 & VPID=$!; PIDS+=($VPID)
wait_log '起動: Veskaro' 20 || fail "the program wrote no start line"
# Both dialogs answered as a user does; the program then holds both.
wait_log 'ポータル: 全体のショートカットを登録しました' 40 ||
  fail "the shortcuts were not bound ($(cat "$XDG_RUNTIME_DIR/consent.log"))"
wait_log 'ポータル: キーボードが使えます' 40 ||
  fail "the remote desktop keyboard was not granted ($(cat "$XDG_RUNTIME_DIR/consent.log"))"
wait $CONSENT
cat "$XDG_RUNTIME_DIR/consent.log"
# The start/stop keys on the desktop's keyboard, pressed and released.
toggle_pressed_and_released
if [ "$MODE" = without ]; then
  wait_log 'トレイが見つかりません' 10 || fail "the program did not notice that there is no tray"
  # The wait for a late tray, then the first start's checklist with its tray step.
  wait_log 'ウィンドウを開く: first-run-setup' 15 || fail "no window showed where the program is"
  grep -q 'トレイにアイコンを表示しました' "$LOG" && fail "an icon was reported without a tray"
  # Started again from the launcher: the menu's window.
  "$PROGRAM" >>"$XDG_RUNTIME_DIR/veskaro.out" 2>&1 || fail "the second start failed"
  wait_log 'ウィンドウを開く: menu' 10 || fail "starting the program again did not open its menu window"
else
  wait_log 'トレイにアイコンを表示しました' 15 || fail "the icon did not go into the extension's tray"
  items=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>&1)
  grep -q "'" <<<"$items" || fail "the tray holds no item: $items"
  wait_log 'ウィンドウを開く: first-run-setup' 10 || fail "the first start's checklist did not open"
  "$PROGRAM" >>"$XDG_RUNTIME_DIR/veskaro.out" 2>&1 || fail "the second start failed"
  wait_log '二重起動の知らせ' 10 || fail "the running copy was not told of the second start"
  sleep 1
  grep -q 'ウィンドウを開く: menu' "$LOG" && fail "the menu window opened although the tray holds the menu"
fi
kill -TERM $VPID
for _ in $(seq 200); do kill -0 $VPID 2>/dev/null || break; sleep 0.05; done
kill -0 $VPID 2>/dev/null && fail "the program did not quit on SIGTERM"
wait $VPID; code=$?
[ $code -eq 0 ] || fail "the program quit with code $code"
# The dialog gave only start/stop a key: the user gives push-to-talk one
# where GNOME's settings keep an application's shortcuts.
python3 "$HERE/gnome_desktop.py" bind jp.orvendel.veskaro push-to-talk F8 || fail "GNOME's settings took no key"
if [ "$MODE" = with ]; then
  # Started again: the desktop kept the shortcuts and, through the restore
  # token the program kept, the keyboard; no dialog comes.
  : >"$LOG"
  python3 "$HERE/gnome_desktop.py" no-dialog 10 >"$XDG_RUNTIME_DIR/consent.log" 2>&1 & CONSENT=$!; PIDS+=($CONSENT)
  "$PROGRAM" >"$XDG_RUNTIME_DIR/veskaro.out" 2>&1 & VPID=$!; PIDS+=($VPID)
  # GNOME keeps only the shortcuts that have keys (start/stop's suggested
  # one): the others are asked for again, and it answers without a dialog.
  wait_log 'ポータル: 全体のショートカット\(は登録済みです\|を登録しました\)' 20 ||
    fail "the second start did not find its shortcuts kept"
  wait_log 'ポータル: キーボードが使えます' 20 || fail "the second start did not get the keyboard back"
  wait $CONSENT || fail "$(cat "$XDG_RUNTIME_DIR/consent.log")"
  # The push-to-talk key reaches the program as its shortcut, held and let go.
  signals="$XDG_RUNTIME_DIR/push-to-talk.log"
  dbus-monitor --session "type='signal',interface='org.freedesktop.portal.GlobalShortcuts'" >"$signals" 2>&1 &
  PIDS+=($!)
  sleep 0.5
  keys press $PTT_KEY || fail "the desktop's keyboard took no keys"
  sleep 0.5
  keys release $PTT_KEY || fail "the desktop's keyboard took no keys"
  for _ in $(seq 100); do grep -q 'member=Deactivated' "$signals" && break; sleep 0.05; done
  grep -A3 'member=Activated' "$signals" | grep -q '"push-to-talk"' ||
    fail "the push-to-talk key did not reach the program as its shortcut: $(cat "$signals")"
  grep -A3 'member=Deactivated' "$signals" | grep -q '"push-to-talk"' ||
    fail "the release of the push-to-talk key did not reach the program"
  kill -TERM $VPID
  wait $VPID
fi
# Whole dictations: the start/stop keys through the portal, the recording,
# the text pasted into a native Wayland field through the portal's keyboard,
# and the clipboard the program borrowed given back as it was.
dictation "${VESKARO_GNOME_DICTATIONS:-$([ "$MODE" = with ] && echo 20 || echo 3)}" || exit 1
echo "GNOME $MODE the extension: passed"
