# The user's side of dictations on a headless desktop, sourced by the
# desktops' session scripts (gnome_session.sh, kde_session.sh). They set LOG
# (the program's diagnostic log), define fail, add what they start to PIDS
# (ended with the script, newest first), and run the user's hands
# (gnome_desktop.py / kde_desktop.py hands) on $XDG_RUNTIME_DIR/hands.

PIDS=()
cleanup() {
  for (( i=${#PIDS[@]}-1; i>=0; i-- )); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

wait_log() { # pattern, seconds
  for _ in $(seq $(( $2 * 20 ))); do grep -q "$1" "$LOG" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

# The user's keyboard and pointer: keys <command> returns once the desktop
# has taken them.
keys() {
  local before
  before=$(wc -l <"$XDG_RUNTIME_DIR/hands.done")
  echo "$*" >"$XDG_RUNTIME_DIR/hands"
  for _ in $(seq 200); do
    [ "$(wc -l <"$XDG_RUNTIME_DIR/hands.done")" -gt "$before" ] && return 0
    sleep 0.05
  done
  return 1
}

# open_field STATE NAME COMMAND...: the native field COMMAND opens (it writes
# STATE.text, STATE.active; F5 puts another program's text on the clipboard
# and writes it to STATE.given), with the keyboard and that text given.
open_field() {
  local state=$1 name=$2
  shift 2
  "$@" 2>"$XDG_RUNTIME_DIR/field.log" & PIDS+=($!)
  for _ in $(seq 200); do [ -f "$state.text" ] && break; sleep 0.05; done
  [ -f "$state.text" ] || fail "the $name field did not start: $(cat "$XDG_RUNTIME_DIR/field.log")"
  # A new window without a launcher's token may not get the focus: the
  # user clicks into it (it fills the screen).
  for _ in $(seq 40); do [ "$(cat "$state.active" 2>/dev/null)" = True ] && break; sleep 0.05; done
  [ "$(cat "$state.active" 2>/dev/null)" = True ] || keys click 640 400
  for _ in $(seq 40); do [ "$(cat "$state.active" 2>/dev/null)" = True ] && break; sleep 0.05; done
  keys chord 0xffc2 || fail "the desktop's keyboard took no keys"
  for _ in $(seq 100); do [ -f "$state.given" ] && break; sleep 0.05; done
  [ -f "$state.given" ] || fail "the $name field did not get the keyboard (active: $(cat "$state.active" 2>/dev/null))"
}

# dictate_rounds ROUNDS STATE TRANSCRIPT: dictations in a row into the open
# field, each through the start/stop keys, the speech in
# $XDG_RUNTIME_DIR/speech.wav and the start/stop keys: each text (the
# stand-in's TRANSCRIPT) must land once, and the clipboard the user had must
# come back byte for byte after each (F6 in the field reads it to
# STATE.clipboard). With a fourth argument, a push-to-talk key, one more
# dictation is spoken while that key is held.
dictate_rounds() {
  local rounds=$1 state=$2 transcript=$3 held=${4:-} expected="" round
  for round in $(seq $(( rounds + ${4:+1} + 0 ))); do
    local press="chord 0xffe3 0xffe1 0x20" release="chord 0xffe3 0xffe1 0x20"
    if [ "$round" -gt "$rounds" ]; then
      press="press $held" release="release $held" round="$round (push-to-talk)"
    fi
    # The last recording's stream gone: the next one is this dictation's.
    for _ in $(seq 100); do [ -z "$(pactl list short source-outputs)" ] && break; sleep 0.05; done
    keys $press || fail "the desktop's keyboard took no keys"
    for _ in $(seq 200); do [ -n "$(pactl list short source-outputs)" ] && break; sleep 0.05; done
    [ -n "$(pactl list short source-outputs)" ] || { keys $release; fail "dictation $round: the keys started no recording"; }
    sleep 0.3
    paplay -d micfeed "$XDG_RUNTIME_DIR/speech.wav" || fail "could not play into the microphone"
    sleep 0.3
    keys $release || fail "the desktop's keyboard took no keys"
    expected+=$transcript
    for _ in $(seq 300); do [ "$(cat "$state.text")" = "$expected" ] && break; sleep 0.05; done
    [ "$(cat "$state.text")" = "$expected" ] ||
      fail "dictation $round: the field holds '$(cat "$state.text")', not '$expected' (requests: $(wc -l <"$XDG_RUNTIME_DIR/cloud.requests" 2>/dev/null))"
    # The program gives the clipboard back once the paste was read.
    local given=no
    for _ in $(seq 20); do
      rm -f "$state.clipboard"
      keys chord 0xffc3 || fail "the desktop's keyboard took no keys"
      for _ in $(seq 100); do [ -f "$state.clipboard" ] && break; sleep 0.05; done
      cmp -s "$state.given" "$state.clipboard" && given=yes && break
      sleep 0.2
    done
    [ $given = yes ] ||
      fail "dictation $round: the clipboard was not given back: it holds $(cat "$state.clipboard" 2>/dev/null), not $(cat "$state.given")"
  done
}

# The start/stop keys pressed on the desktop's keyboard reach the program as
# its portal shortcut: the portal tells it of the press and of the release.
toggle_pressed_and_released() {
  local signals="$XDG_RUNTIME_DIR/shortcuts.log" monitor
  dbus-monitor --session "type='signal',interface='org.freedesktop.portal.GlobalShortcuts'" >"$signals" 2>&1 &
  monitor=$!
  PIDS+=($monitor)
  sleep 0.5
  keys chord 0xffe3 0xffe1 0x20 || fail "the desktop's keyboard took no keys"
  for _ in $(seq 100); do grep -q 'member=Deactivated' "$signals" && break; sleep 0.05; done
  kill $monitor
  grep -A3 'member=Activated' "$signals" | grep -q '"toggle"' ||
    fail "the start/stop keys did not reach the program as its shortcut: $(cat "$signals")"
  grep -A3 'member=Deactivated' "$signals" | grep -q '"toggle"' ||
    fail "the release of the start/stop keys did not reach the program"
}
