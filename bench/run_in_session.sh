#!/usr/bin/env bash
# Runs one command (a benchmark program and its arguments) inside a headless
# session like the tests': Xvfb, a private session bus with the accessibility
# bus on, an unlocked key ring and PulseAudio, all in a scratch home that is
# removed afterwards. Only the processes started here are ended.
#   bench/run_in_session.sh build/bench/dictation_session_bench --benchmark_filter=OwnShare
# VESKARO_SCREEN sets the screen size (default 1280x800).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [arguments]" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
COMMAND=("$@")
[[ "${COMMAND[0]}" == /* ]] || COMMAND[0]="$PWD/${COMMAND[0]}"

SCRATCH=$(mktemp -d)
[ -n "$SCRATCH" ] && [ -d "$SCRATCH" ] || { echo "no scratch folder" >&2; exit 1; }
chmod 700 "$SCRATCH"
export HOME="$SCRATCH/home" XDG_RUNTIME_DIR="$SCRATCH/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

DISPLAY_NUM=:120
while [ -e "/tmp/.X11-unix/X${DISPLAY_NUM#:}" ]; do DISPLAY_NUM=":$(( ${DISPLAY_NUM#:} + 1 ))"; done

PIDS=()
cleanup() {
  for (( i=${#PIDS[@]}-1; i>=0; i-- )); do kill "${PIDS[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
cd "$HOME"

Xvfb "$DISPLAY_NUM" -screen 0 "${VESKARO_SCREEN:-1280x800}x24" -nolisten tcp -noreset >/dev/null 2>&1 & PIDS+=($!)
for _ in $(seq 200); do xdpyinfo -display "$DISPLAY_NUM" >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=$DISPLAY_NUM

export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile --nosyslog & PIDS+=($!)
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/bus" ] && break; sleep 0.05; done

bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    "string:$1" 2>/dev/null | grep -q 'boolean true'
}
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null || true

printf bench-keyring | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$XDG_RUNTIME_DIR/keyring.env" 2>/dev/null & PIDS+=($!)
for _ in $(seq 200); do bus_has org.freedesktop.secrets && break; sleep 0.05; done

pulseaudio -n -F "$ROOT/tests/e2e/pulse.pa" --exit-idle-time=-1 --daemonize=no 2>"$XDG_RUNTIME_DIR/pa.log" & PIDS+=($!)
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

cd "$ROOT"
"${COMMAND[@]}"
