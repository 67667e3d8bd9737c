#!/usr/bin/env bash
# KDE Plasma 6 on Wayland, headless: the built program started as on a Plasma
# session (its windows on KWin's XWayland, its keys, shortcuts and clipboard
# through the desktop). Runs inside the Debian 13 root (scripts/debian13), as
# root:
#   kde_session.sh PROGRAM
# KWin's virtual backend with kglobalaccel inside it, KDE's portal backend
# and the desktop portal, KDE's wallet. The user's hands are a remote
# desktop session of the test's own, whose keys enter KWin as a keyboard's
# do. Checked: KDE's "Remote control requested" dialog, answered as a user
# does through its accessibility, names the program and keeps the consent;
# the start/stop keys pressed on the desktop's keyboard reach the program as
# its portal shortcut, pressed and released; a second start asks nothing
# (the shortcuts kept by kglobalaccel, the keyboard by the restore token the
# program kept); then dictations on the cloud recogniser's stand-in, its key
# read from KDE's wallet, paste into a native Qt field through the portal's
# keyboard and give the clipboard back byte for byte through data-control
# (VESKARO_KDE_DICTATIONS of them, 10 unless told).
# Exits 77 where KWin or KDE's portal backend is not installed.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --session ]; then
  PROGRAM=$(readlink -f "$1")
  command -v kwin_wayland >/dev/null || { echo "kwin_wayland is not installed"; exit 77; }
  ls /usr/lib/*/libexec/xdg-desktop-portal-kde >/dev/null 2>&1 ||
    { echo "xdg-desktop-portal-kde is not installed"; exit 77; }
  USER_ID=4343
  id -u $USER_ID >/dev/null 2>&1 || useradd -m -u $USER_ID -s /bin/sh tester ||
    { echo "FAIL: could not add the test user" >&2; exit 1; }
  SCRATCH=$(mktemp -d /tmp/kde-session.XXXXXX)
  chmod 0755 "$SCRATCH"
  mkdir -p "$SCRATCH/home" "$SCRATCH/run"
  chown $USER_ID:$USER_ID "$SCRATCH/home" "$SCRATCH/run"
  chmod 0700 "$SCRATCH/run"
  # XWayland's sockets: a folder open to all, as on every system.
  mkdir -p /tmp/.X11-unix && chown root:root /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  setpriv --reuid=$USER_ID --regid=$USER_ID --init-groups env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    HOME="$SCRATCH/home" XDG_RUNTIME_DIR="$SCRATCH/run" XDG_DATA_HOME="$SCRATCH/home/.local/share" \
    XDG_CONFIG_HOME="$SCRATCH/home/.config" XDG_CACHE_HOME="$SCRATCH/home/.cache" \
    VESKARO_KDE_DICTATIONS="${VESKARO_KDE_DICTATIONS:-}" SERVICES_LOG="$SCRATCH/services.log" \
    dbus-run-session -- bash "$HERE/kde_session.sh" --session "$PROGRAM" 3>&1 >"$SCRATCH/services.log" 2>&1
  code=$?
  # The document portal's folder is a FUSE mount.
  fusermount3 -u "$SCRATCH/run/doc" 2>/dev/null
  rm -rf "$SCRATCH" 2>/dev/null
  exit $code
fi

# What the services the bus starts print goes to SERVICES_LOG; this
# script's own lines to the caller.
exec 1>&3 2>&3 3>&-
PROGRAM=$2
RUN=$XDG_RUNTIME_DIR
LOG="$XDG_DATA_HOME/Veskaro/debug-keys.log"
fail() {
  echo "FAIL (Plasma 6): $*" >&2
  echo "--- diagnostic log"; tail -n 40 "$LOG" 2>/dev/null
  for f in veskaro.out consent.log hands.log kwin.log; do
    echo "--- $f"; tail -n 25 "$RUN/$f" 2>/dev/null
  done
  echo "--- the services the bus started"; tail -n 40 "$SERVICES_LOG"
  exit 1
}
wait_file() { # path, seconds
  for _ in $(seq $(( $2 * 20 ))); do [ -e "$1" ] && return 0; sleep 0.05; done
  return 1
}
on_bus() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true; }
wait_bus() { # name, seconds
  for _ in $(seq $(( $2 * 20 ))); do on_bus "$1" && return 0; sleep 0.05; done
  return 1
}
# wait_log, keys (the user's hands: kde_desktop.py hands), open_field, dictate_rounds,
# toggle_pressed_and_released.
. "$HERE/dictation_user.sh"

# A Plasma session's variables (startplasma's), before anything is activated
# on the bus. KWin finds what a client may bind (KDE's portal: its screen
# cast and fake input) in the client's launcher entry, which it reads
# through Plasma's menu: without the menu's prefix it finds none, and KDE's
# portal refuses every remote desktop session.
export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=6 KDE_FULL_SESSION=true XDG_SESSION_TYPE=wayland \
  XDG_SESSION_DESKTOP=KDE XDG_MENU_PREFIX=plasma- WAYLAND_DISPLAY=wayland-0
# The dialogs on the accessibility bus, as with a screen reader on.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
dbus-update-activation-environment XDG_CURRENT_DESKTOP KDE_SESSION_VERSION KDE_FULL_SESSION XDG_SESSION_TYPE \
  XDG_SESSION_DESKTOP XDG_MENU_PREFIX WAYLAND_DISPLAY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1
# The launcher entry under the application id, as the package installs it:
# KDE's dialog names the program by it.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '[Desktop Entry]\nType=Application\nName=Veskaro\nExec=%s\nIcon=veskaro\n' "$PROGRAM" \
  >"$XDG_DATA_HOME/applications/jp.orvendel.veskaro.desktop"
# KDE's wallet as a Plasma login leaves it (its PAM module opens it): no
# first-use wizard.
printf '[Wallet]\nEnabled=true\nFirst Use=false\n' >"$XDG_CONFIG_HOME/kwalletrc"

pulseaudio -n -F "$HERE/../e2e/pulse.pa" --exit-idle-time=-1 --daemonize=no 2>"$RUN/pa.log" & PIDS+=($!)
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

# kwin_wayland carries a file capability that a namespace's bounding set may
# lack (exec fails then); a copy runs without it.
cp "$(command -v kwin_wayland)" "$RUN/kwin_wayland"
# A session run before this one may have left its X sockets.
old_sockets=$(ls /tmp/.X11-unix/ 2>/dev/null)
"$RUN/kwin_wayland" --virtual --xwayland --no-lockscreen --socket wayland-0 --width 1280 --height 800 \
  >"$RUN/kwin.log" 2>&1 & PIDS+=($!)
wait_file "$RUN/wayland-0" 30 || fail "KWin did not start"
wait_bus org.kde.kglobalaccel 30 || fail "KWin's kglobalaccel is not on the bus"
# KWin asks the bus for the portal, which starts KDE's backend.
wait_bus org.freedesktop.portal.Desktop 30 || fail "the desktop portal did not start"
wait_bus org.freedesktop.impl.portal.desktop.kde 30 || fail "KDE's portal backend did not start"

# KWin's XWayland: the display whose socket KWin made.
DISPLAY=
for _ in $(seq 200); do
  for socket in /tmp/.X11-unix/X*; do
    [ -S "$socket" ] && ! grep -qx "${socket##*/}" <<<"$old_sockets" && DISPLAY=":${socket##*/X}" && break 2
  done
  sleep 0.05
done
[ -n "$DISPLAY" ] || fail "KWin offers no XWayland display"
for auth in "$RUN"/xauth_*; do [ -f "$auth" ] && export XAUTHORITY=$auth; done
export DISPLAY

# The user's hands first: KDE asks for them too, and the user allows.
python3 "$HERE/kde_desktop.py" consent 1 40 >"$RUN/consent.log" 2>&1 & CONSENT=$!; PIDS+=($CONSENT)
mkfifo "$RUN/hands"
python3 "$HERE/kde_desktop.py" hands "$RUN/hands" 2>"$RUN/hands.log" & PIDS+=($!)
wait_file "$RUN/hands.done" 45 || fail "no keyboard on the desktop: $(cat "$RUN/hands.log")"
wait $CONSENT || fail "the test's keyboard was not allowed"

# The program's first start: KDE asks once for its keyboard.
python3 "$HERE/kde_desktop.py" consent 1 40 >"$RUN/consent.log" 2>&1 & CONSENT=$!; PIDS+=($CONSENT)
"$PROGRAM" >"$RUN/veskaro.out" 2>&1 & VPID=$!; PIDS+=($VPID)
wait_log '起動: Veskaro' 20 || fail "the program wrote no start line"
wait_log 'ポータル: 全体のショートカットを登録しました' 30 || fail "the shortcuts were not bound"
wait_log 'ポータル: キーボードが使えます' 45 || fail "the remote desktop keyboard was not granted"
wait $CONSENT || fail "KDE's dialog was not answered"
grep -q 'Veskaro' "$RUN/consent.log" || fail "KDE's dialog did not name the program: $(cat "$RUN/consent.log")"
grep -q 'restoring on future sessions: on' "$RUN/consent.log" ||
  fail "KDE's dialog did not offer to keep the consent: $(cat "$RUN/consent.log")"
cat "$RUN/consent.log"
wait_log 'クリップボード: data-control' 5 || fail "the program does not use KWin's data-control clipboard"

# The start/stop keys on the desktop's keyboard, pressed and released.
toggle_pressed_and_released
# Where that press started a recording, the same keys end it.
for _ in $(seq 40); do [ -n "$(pactl list short source-outputs)" ] && break; sleep 0.05; done
if [ -n "$(pactl list short source-outputs)" ]; then
  keys chord 0xffe3 0xffe1 0x20 || fail "the desktop's keyboard took no keys"
  sleep 1
fi
kill -TERM $VPID
for _ in $(seq 200); do kill -0 $VPID 2>/dev/null || break; sleep 0.05; done
kill -0 $VPID 2>/dev/null && fail "the program did not quit on SIGTERM"
wait $VPID; code=$?
[ $code -eq 0 ] || fail "the program quit with code $code"

# Whole dictations: the start/stop keys through the portal, the recording,
# the text pasted into a native Qt field through the portal's keyboard, and
# the clipboard the program borrowed given back as it was. This start is the
# second: it must ask nothing.
rounds=${VESKARO_KDE_DICTATIONS:-10}
state="$RUN/field" transcript="今日はいい天気です。"
key="sk_$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
python3 "$HERE/gnome_desktop.py" cloud "$RUN/cloud" "$transcript" & PIDS+=($!)
wait_file "$RUN/cloud.port" 5 || fail "the speech-to-text stand-in did not start"
python3 "$HERE/kde_desktop.py" store-key veskaro.elevenlabs veskaro "$key" 2>"$RUN/wallet.log" ||
  fail "KDE's wallet took no key: $(cat "$RUN/wallet.log")"
python3 "$HERE/gnome_desktop.py" dictation-setup "$XDG_CONFIG_HOME/Veskaro/defaults.json" "$(cat "$RUN/cloud.port")" \
  "$RUN/speech.wav" || fail "could not write the settings"

: >"$LOG"
python3 "$HERE/kde_desktop.py" no-dialog 15 >"$RUN/consent.log" 2>&1 & CONSENT=$!; PIDS+=($CONSENT)
"$PROGRAM" >"$RUN/veskaro.out" 2>&1 & VPID=$!; PIDS+=($VPID)
wait_log 'ポータル: 全体のショートカットは登録済みです' 20 || fail "the second start did not find its shortcuts kept"
wait_log 'ポータル: キーボードが使えます' 20 || fail "the second start did not get the keyboard back"
wait $CONSENT || fail "$(cat "$RUN/consent.log")"
# No tray here (no plasmashell): the program shows its menu's window once its
# wait for one is over; the user then goes on in the field.
wait_log 'ウィンドウを開く: menu' 15 || fail "without a tray the program showed no window"
open_field "$state" "Qt" env QT_QPA_PLATFORM=wayland python3 "$HERE/kde_desktop.py" field "$state"
dictate_rounds "$rounds" "$state" "$transcript"
# Each with the key from KDE's wallet.
[ "$(grep -cx "POST /v1/speech-to-text $key" "$RUN/cloud.requests")" -eq "$rounds" ] ||
  fail "the stand-in heard these requests with the wallet's key $key for $rounds dictations: $(cat "$RUN/cloud.requests")"
kill -TERM $VPID
wait $VPID
echo "Plasma 6: $rounds dictations into a Qt field, the clipboard given back after each; passed"
