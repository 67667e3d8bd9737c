#!/usr/bin/env bash
# Start-up figures of the real program against a bare Qt tray program, in the
# same run:
# - milliseconds from the start of the process to its icon window being
#   embedded in the tray host, and the resident memory after 3 s idle (both
#   programs alternate, so that a warm cache favours neither);
# - the libraries the real program has mapped when its icon is embedded
#   (what the start itself loaded) and at idle (with what it loads in the
#   background once the icon is up);
# - milliseconds from the start/stop hot key to the recording's file in the
#   history folder (made as the microphone opens), for the first dictation
#   after a start and for the next one (the later dictations are the first
#   one's yardstick). This needs a speech model: VESKARO_FIGURES_MODEL names a
#   whisper.cpp model file that each scratch home gets a copy of.
# Needs the headless session of scripts/test (Xvfb, trayer, PulseAudio with
# the virtual microphone): VESKARO_FIGURES=1 bash scripts/test [runs], or
# inside such a session:
#   bench/startup_figures.sh build/bin/veskaro build/bench/bare_tray [runs [program]]
# (build/bin/veskaro is the `veskaro` command as installed, which starts
# build/src/veskaro: the start a user has). Given the program too, its
# starts are also measured without the command, with OpenMP's wait policy
# already in the environment: what the command's start costs on top.
set -uo pipefail
REAL=$1 BARE=$2 RUNS=${3:-10} ALONE=${4:-}
[ -n "${DISPLAY:-}" ] || { echo "needs Xvfb with trayer"; exit 77; }
for _ in $(seq 100); do xwininfo -root -tree | grep -q '"trayer"' && break; sleep 0.05; done
xwininfo -root -tree | grep -q '"trayer"' || { echo "needs Xvfb with trayer"; exit 77; }
MIC=1
[ -f "${VESKARO_FIGURES_MODEL:-}" ] && command -v xdotool >/dev/null || MIC=0

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A home like a user's after the first start: the setup checklist was seen,
# so no window opens by itself and only the tray program is measured.
# $1: further members of the settings file, each starting with ",\n".
new_home() {
  local home
  home=$(mktemp -d)
  mkdir -p "$home/config/Veskaro"
  printf '{\n  "firstRunSetup.seen" : {\n    "type" : "bool",\n    "value" : true\n  },\n  "firstRunSetup.suppressAutoShow" : {\n    "type" : "bool",\n    "value" : true\n  }%b\n}\n' \
    "${1:-}" >"$home/config/Veskaro/defaults.json"
  echo "$home"
}

# Sets PROGRAM_PID (a child of this shell, so that it can be waited for).
# $3: the program's wait policy, or none.
start_program() {
  local program=$1 home=$2 policy=${3:-}
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    QT_QPA_PLATFORM=xcb OMP_WAIT_POLICY=$policy "$program" >/dev/null 2>&1 &
  PROGRAM_PID=$!
}

# Embedded icons are nested windows (deeper than the top-level ones).
wait_for_icon() {
  local class=$1
  for _ in $(seq 4000); do
    xwininfo -root -tree 2>/dev/null | grep -qE "^ {9,}0x.*\(\"$class\"" && return 0
  done
  return 1
}

MAPS_FILE=$(mktemp) ICON_MAPS_FILE=$(mktemp)
# The real program's everyday start is measured: each of its starts gets a
# copy of a home one start has already been made in, with the files the first
# start writes once (the sample dictionary and snippets, the folders) in place.
# The first start ever pays for those writes on top, once.
USED_HOME=$(new_home)
trap 'rm -f "$MAPS_FILE" "$ICON_MAPS_FILE"; rm -rf "$USED_HOME"' EXIT
start_program "$REAL" "$USED_HOME"
wait_for_icon veskaro || { echo "the program's icon never appeared"; exit 1; }
sleep 1
kill "$PROGRAM_PID"; wait "$PROGRAM_PID" 2>/dev/null

# The shared libraries a process has mapped, one per line.
libraries_of() { awk '$6 ~ /\.so/ {print $6}' /proc/"$1"/maps | sort -u; }

# One start: prints "<ms to embedded icon> <RSS KiB after 3 s>".
measure() {
  local program=$1 class=$2 policy=${3:-} home t0 t1 pid rss
  if [ "$class" = veskaro ]; then
    home=$(mktemp -d); cp -a "$USED_HOME/." "$home/"
  else
    home=$(new_home)
  fi
  t0=$(date +%s%N)
  start_program "$program" "$home" "$policy"; pid=$PROGRAM_PID
  wait_for_icon "$class"
  t1=$(date +%s%N)
  [ "$class" = veskaro ] && libraries_of "$pid" >"$ICON_MAPS_FILE"
  sleep 3
  rss=$(awk '/VmRSS/ {print $2}' /proc/"$pid"/status)
  [ "$class" = veskaro ] && libraries_of "$pid" >"$MAPS_FILE"
  kill "$pid"; wait "$pid" 2>/dev/null
  rm -rf "$home"
  echo "$(( (t1 - t0) / 1000000 )) $rss"
}

# Milliseconds from a press of the start/stop key to a new recording file in
# the history folder $1, or "-" after 10 s.
press_until_recording() {
  local history=$1 t0 before
  before=$(ls "$history" 2>/dev/null | grep -c '\.wav$')
  t0=$(now_ms)
  xdotool key ctrl+shift+space
  while [ $(( $(now_ms) - t0 )) -lt 10000 ]; do
    if [ "$(ls "$history" 2>/dev/null | grep -c '\.wav$')" -gt "$before" ]; then echo $(( $(now_ms) - t0 )); return; fi
  done
  echo -
}

# Waits up to 30 s for the history folder $1 to hold $2 texts.
wait_for_texts() {
  local t0
  t0=$(now_ms)
  while [ $(( $(now_ms) - t0 )) -lt 30000 ] && [ "$(ls "$1" 2>/dev/null | grep -c '\.txt$')" -lt "$2" ]; do
    sleep 0.1
  done
}

# One start, two dictations on the device: prints "<first ms> <second ms>
# <resident KiB a second after the second dictation's text>".
mic_delays() {
  local home pid first second rss
  # A short decode without formatting, so that the second dictation is not
  # waiting for the first one's text.
  home=$(new_home ',\n  "onDeviceSpeech.maxTokens" : {\n    "type" : "int",\n    "value" : 2\n  },\n  "formatterEnabled" : {\n    "type" : "bool",\n    "value" : false\n  }')
  mkdir -p "$home/data/Veskaro/models"
  cp "$VESKARO_FIGURES_MODEL" "$home/data/Veskaro/models/ggml-small.bin"
  # Written out before the start: the first folder the program syncs to disk
  # would otherwise wait for the copy's hundreds of MiB, and the first
  # dictation would be charged with the copy. The history folder is there as
  # after a user's earlier dictations.
  sync "$home/data/Veskaro/models/ggml-small.bin"
  mkdir -p -m 700 "$home/data/Veskaro/history"
  start_program "$REAL" "$home"; pid=$PROGRAM_PID
  wait_for_icon veskaro
  # Whatever the program warms up after its icon is in place has the same
  # head start a user's first press would have.
  sleep 0.3
  first=$(press_until_recording "$home/data/Veskaro/history")
  sleep 1
  xdotool key ctrl+shift+space
  # A press while the first dictation is still recognised does nothing: its
  # history text ends it.
  wait_for_texts "$home/data/Veskaro/history" 1
  sleep 1
  second=$(press_until_recording "$home/data/Veskaro/history")
  sleep 1
  xdotool key ctrl+shift+space
  # The memory of an idle program with its model loaded, dictations behind it.
  wait_for_texts "$home/data/Veskaro/history" 2
  sleep 1
  rss=$(awk '/VmRSS/ {print $2}' /proc/"$pid"/status)
  kill "$pid"; wait "$pid" 2>/dev/null
  rm -rf "$home"
  echo "$first $second $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

declare -A START RSS
FIRST="" SECOND="" LOADED=""
for run in $(seq "$RUNS"); do
  for who in bare real ${ALONE:+alone}; do
    case $who in
      real) read -r s r < <(measure "$REAL" veskaro) ;;
      alone) read -r s r < <(measure "$ALONE" veskaro PASSIVE) ;;
      *) read -r s r < <(measure "$BARE" bare_tray) ;;
    esac
    START[$who]+="$s "; RSS[$who]+="$r "
  done
  if [ "$MIC" = 1 ]; then
    read -r f s r < <(mic_delays)
    [ "$f" != - ] && FIRST+="$f "
    [ "$s" != - ] && SECOND+="$s "
    [ -n "$r" ] && LOADED+="$r "
  fi
done
bs=$(tr ' ' '\n' <<<"${START[bare]}" | grep . | median); rs=$(tr ' ' '\n' <<<"${START[real]}" | grep . | median)
bm=$(tr ' ' '\n' <<<"${RSS[bare]}" | grep . | median); rm_=$(tr ' ' '\n' <<<"${RSS[real]}" | grep . | median)
echo "machine load (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "start to embedded icon, a start after the first (median of $RUNS): bare $bs ms, Veskaro $rs ms, ratio $(ratio "$rs" "$bs")"
echo "  each start: bare [${START[bare]}], Veskaro [${START[real]}]"
if [ -n "$ALONE" ]; then
  as=$(tr ' ' '\n' <<<"${START[alone]}" | grep . | median)
  echo "start through the command against the program alone with the wait policy set (median of $RUNS):" \
       "$rs ms against $as ms, ratio $(ratio "$rs" "$as") (goal 1.05); each alone [${START[alone]}]"
fi
echo "idle resident memory (median): bare $((bm / 1024)) MiB, Veskaro $((rm_ / 1024)) MiB, ratio $(ratio "$rm_" "$bm")"
if [ "$MIC" = 1 ]; then
  fm=$(tr ' ' '\n' <<<"$FIRST" | grep . | median); sm=$(tr ' ' '\n' <<<"$SECOND" | grep . | median)
  echo "hot key to open microphone (median): first dictation $fm ms [$FIRST], next dictation $sm ms [$SECOND], ratio $(ratio "$fm" "$sm")"
  lm=$(tr ' ' '\n' <<<"$LOADED" | grep . | median)
  mf=$(( $(stat -c %s "$VESKARO_FIGURES_MODEL") / 1048576 ))
  echo "resident memory with the speech model loaded, after two dictations (median): $((${lm:-0} / 1024)) MiB;" \
       "model file $mf MiB, goal at most $((mf + 150)) MiB"
else
  echo "hot key to open microphone: not measured (set VESKARO_FIGURES_MODEL to a speech model file; needs xdotool)"
fi
list_libraries() { sed 's|.*/||' "$1" | sort | tr '\n' ' ' | fold -s -w 100 | sed 's/^/  /'; echo; }
echo "libraries mapped when the icon was embedded ($(wc -l <"$ICON_MAPS_FILE")):"
list_libraries "$ICON_MAPS_FILE"
echo "libraries mapped at idle ($(wc -l <"$MAPS_FILE")):"
list_libraries "$MAPS_FILE"
