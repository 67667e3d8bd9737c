# Sourced by the end-to-end tests that drive the program in the tray: skips
# (77) without the headless session of scripts/test, and finds the program's
# windows.
command -v xdotool >/dev/null && command -v xwininfo >/dev/null || exit 77
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || exit 77
xwininfo -root -tree | grep -q '"trayer"' || { echo "no tray host on $DISPLAY"; exit 77; }

# The program keeps its scratch files (upload bodies and the like) in the
# runtime folder and clears stale ones there: each test's program gets a
# folder of its own, inside the session's (which goes with the session), and
# reaches the session's sound server through its socket.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  export PULSE_SERVER=${PULSE_SERVER:-unix:$XDG_RUNTIME_DIR/pulse/native}
  XDG_RUNTIME_DIR=$(mktemp -d -p "$XDG_RUNTIME_DIR" test.XXXXXX) || exit 1
  export XDG_RUNTIME_DIR
fi

# How many of the program's windows are on screen now (a closed menu stays
# in the window tree, unmapped).
visible_windows() { xdotool search --onlyvisible --class '^veskaro$' 2>/dev/null | wc -l; }

# Absolute geometry "x y w h" of the program's windows of class veskaro.
windows() { xwininfo -root -tree | grep '("veskaro" "Veskaro")' | sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/'; }

# A first start opens the setup checklist by itself; tests that drive only the
# tray keep it shut through the checklist's own "do not show again" setting.
keep_setup_window_shut() {
  mkdir -p "$1/config/Veskaro"
  printf '{\n  "firstRunSetup.suppressAutoShow" : {\n    "type" : "bool",\n    "value" : true\n  }\n}\n' \
    >"$1/config/Veskaro/defaults.json"
}

# Starts the program ($VESKARO) with its home in $HOME_DIR and waits until its
# icon is shown; $PID is the process. Uses the script's fail, $LOG and $HOME_DIR.
start() {
  : >"$HOME_DIR/out.txt"
  HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/data XDG_CONFIG_HOME=$HOME_DIR/config XDG_CACHE_HOME=$HOME_DIR/cache \
    QT_QPA_PLATFORM=xcb "$VESKARO" >>"$HOME_DIR/out.txt" 2>&1 &
  PID=$!
  # grep -c prints 0 and fails where nothing matches, and prints nothing
  # where the log is not written yet.
  shown_count() { local n; n=$(grep -c 'トレイにアイコンを表示しました' "$LOG" 2>/dev/null) || true; echo "${n:-0}"; }
  local shown=$(( $(shown_count) + 1 ))
  for _ in $(seq 200); do [ "$(shown_count)" -ge $shown ] && return 0; sleep 0.05; done
  fail "the tray icon was not shown"
}

# Ends it as the session would and checks that it quit cleanly.
quit() {
  kill -TERM $PID
  for _ in $(seq 200); do kill -0 $PID 2>/dev/null || break; sleep 0.05; done
  kill -0 $PID 2>/dev/null && fail "the program did not quit"
  wait $PID; local code=$?
  PID=""
  [ $code -eq 0 ] || fail "exit code $code"
}
