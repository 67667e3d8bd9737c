#!/usr/bin/env bash
# GNOME 48 on Wayland, headless, with and without a tray: the built program
# started as on a GNOME session (its windows on XWayland) shows the user
# where it is. Runs inside the Debian 13 root (scripts/debian13), as root:
#   gnome_tray.sh PROGRAM
# Without the AppIndicator extension: the first start opens the first-run
# checklist once the wait for a tray is over, and starting the program again
# opens its menu window. With the extension on: the icon is in the tray as a
# StatusNotifierItem and no window opens by itself. In both, the portal's
# two consent dialogs are answered through their accessibility and the
# start/stop keys reach the program as the portal's shortcut, pressed and
# released; with the extension a second start asks nothing and push-to-talk's
# key, given in GNOME's settings, is pressed and released; then dictations
# into a native GTK 4 field, one with push-to-talk, and one into a native Qt
# field, the clipboard given back after each (gnome_session.sh).
# Exits 77 where GNOME Shell is not installed.
set -uo pipefail
PROGRAM=$(readlink -f "$1")
command -v gnome-shell >/dev/null || { echo "gnome-shell is not installed"; exit 77; }
[ -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ] ||
  { echo "gnome-shell-extension-appindicator is not installed"; exit 77; }

fail() { echo "FAIL: $*" >&2; exit 1; }
USER_ID=4343
id tester >/dev/null 2>&1 || useradd -m -u $USER_ID -s /bin/sh tester || fail "could not add the test user"
SCRATCH=$(mktemp -d /tmp/gnome-tray.XXXXXX)
chmod 0755 "$SCRATCH"
PIDS=()
cleanup() {
  for (( i=${#PIDS[@]}-1; i>=0; i-- )); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# A system bus that starts no service (the stock one would start udisks,
# accounts and polkit as root); the shell only needs one to be there.
mkdir -p /run/dbus
cat >"$SCRATCH/system.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=/run/dbus/system_bus_socket</listen>
<policy context="default"><allow user="*"/><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
if [ ! -S /run/dbus/system_bus_socket ]; then
  dbus-daemon --config-file="$SCRATCH/system.conf" --nofork --nopidfile --nosyslog & PIDS+=($!)
  for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
fi
# XWayland's sockets: the shell refuses a folder that is not root's and open to all.
mkdir -p /tmp/.X11-unix && chown root:root /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
# Installing systemd leaves this folder, after which the shell takes logind
# for granted and ends.
rm -rf /run/systemd/seats

# One GNOME session as the test user: $1 is "with" or "without" the extension.
session() {
  local mode=$1 home="$SCRATCH/home-$1" run="$SCRATCH/run-$1"
  mkdir -p "$home" "$run"
  chown $USER_ID:$USER_ID "$home" "$run"
  chmod 0700 "$run"
  cp "$(dirname "$0")/gnome_session.sh" "$SCRATCH/" 2>/dev/null
  setpriv --reuid=$USER_ID --regid=$USER_ID --init-groups env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" \
    XDG_RUNTIME_DIR="$run" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    VESKARO_GNOME_DICTATIONS="${VESKARO_GNOME_DICTATIONS:-}" \
    dbus-run-session -- bash "$(dirname "$0")/gnome_session.sh" "$mode" "$PROGRAM"
}
session without || exit 1
session with || exit 1
echo "gnome tray: passed"
