#!/usr/bin/env bash
# One headless GNOME Shell session on Wayland for gnome_tray.sh, run as the
# test user inside a session bus of its own:
#   gnome_session.sh with|without PROGRAM
set -uo pipefail
MODE=$1 PROGRAM=$2
LOG="$XDG_DATA_HOME/Veskaro/debug-keys.log"
PIDS=()
cleanup() {
  for (( i=${#PIDS[@]}-1; i>=0; i-- )); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL ($MODE the extension): $*" >&2
  echo "--- diagnostic log"; cat "$LOG" 2>/dev/null
  echo "--- program"; tail -n 30 "$XDG_RUNTIME_DIR/veskaro.out" 2>/dev/null
  echo "--- shell"; tail -n 30 "$XDG_RUNTIME_DIR/shell.log"
  exit 1
}
wait_log() { # pattern, seconds
  for _ in $(seq $(( $2 * 20 ))); do grep -q "$1" "$LOG" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

# Before anything activates the portal, or it takes its GTK backend.
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 GDK_BACKEND=wayland
dbus-update-activation-environment XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY GDK_BACKEND
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1
if [ "$MODE" = with ]; then
  gsettings set org.gnome.shell enabled-extensions "['ubuntu-appindicators@ubuntu.com']" || fail "gsettings"
fi

gnome-shell --headless --wayland --virtual-monitor 1280x800 >"$XDG_RUNTIME_DIR/shell.log" 2>&1 & PIDS+=($!)
for _ in $(seq 1200); do grep -q 'GNOME Shell started' "$XDG_RUNTIME_DIR/shell.log" && break; sleep 0.05; done
grep -q 'GNOME Shell started' "$XDG_RUNTIME_DIR/shell.log" || fail "GNOME Shell did not start"
# It starts in the Overview, where windows get no focus.
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null 2>&1
# XWayland, started on demand by the shell.
DISPLAY=
for socket in /tmp/.X11-unix/X*; do [ -S "$socket" ] && DISPLAY=":${socket##*/X}" && break; done
[ -n "$DISPLAY" ] || fail "the shell offers no XWayland display"
export DISPLAY
if [ "$MODE" = with ]; then
  for _ in $(seq 200); do
    gdbus introspect --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher >/dev/null 2>&1 && break
    sleep 0.05
  done
fi

"$PROGRAM" >"$XDG_RUNTIME_DIR/veskaro.out" 2>&1 & VPID=$!; PIDS+=($VPID)
wait_log '起動: Veskaro' 20 || fail "the program wrote no start line"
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
echo "GNOME $MODE the extension: passed"
