#!/usr/bin/env bash
# The real program on a first start opens the setup checklist by itself and
# marks it seen; on the next start, with the test session's accessibility bus
# on and its virtual microphone unmuted, it stays shut; with a muted
# microphone chosen in the settings it opens again.
set -uo pipefail
VESKARO=$1
source "$(dirname "$0")/tray_session.sh"
command -v pactl >/dev/null && pactl info >/dev/null 2>&1 || exit 77

HOME_DIR=$(mktemp -d)
PID=""
MODULE=""
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; [ -n "$MODULE" ] && pactl unload-module "$MODULE"; rm -rf "$HOME_DIR"' EXIT
LOG="$HOME_DIR/data/Veskaro/debug-keys.log"
SETTINGS="$HOME_DIR/config/Veskaro/defaults.json"

fail() { echo "FAIL: $*"; echo "--- log"; cat "$LOG" 2>/dev/null; echo "--- settings"; cat "$SETTINGS" 2>/dev/null; echo "--- output"; cat "$HOME_DIR/out.txt"; exit 1; }

# The checklist is on screen: a window of the program 620 wide.
setup_window_shown() { xdotool search --onlyvisible --pid "$PID" --name 'Veskaro' getwindowgeometry 2>/dev/null | grep -q 'Geometry: 620x'; }

start
for _ in $(seq 100); do setup_window_shown && break; sleep 0.05; done
setup_window_shown || fail "a first start did not open the setup window"
for _ in $(seq 100); do grep -q '"firstRunSetup.seen"' "$SETTINGS" 2>/dev/null && break; sleep 0.05; done
quit
grep -A3 '"firstRunSetup.seen"' "$SETTINGS" | grep -q '"value" : true' || fail "the setup window was not marked seen"

start
sleep 1
setup_window_shown && fail "the setup window opened although everything is ready"
quit

# A microphone of its own, so the session's shared one stays as it is.
MODULE=$(pactl load-module module-null-source source_name=e2e_muted_mic) || fail "no null source"
pactl set-source-mute e2e_muted_mic 1
printf '{\n  "firstRunSetup.seen" : {\n    "type" : "bool",\n    "value" : true\n  },\n  "microphoneUID" : {\n    "type" : "string",\n    "value" : "e2e_muted_mic"\n  }\n}\n' >"$SETTINGS"
start
for _ in $(seq 100); do setup_window_shown && break; sleep 0.05; done
setup_window_shown || fail "the setup window did not open with the microphone muted"
quit
echo "first-run setup: passed"
