#!/usr/bin/env bash
# Start-up figures of the real program against a bare Qt tray program, in the
# same run: milliseconds from the start of the process to its icon window
# being embedded in the tray host, and the resident memory after 3 s idle.
# Needs the headless session of scripts/test (Xvfb and trayer):
#   bash scripts/test with VESKARO_FIGURES=1, or run it inside such a session.
#   bench/startup_figures.sh build/src/veskaro build/bench/bare_tray [runs] [model]
# With a speech model file, Veskaro starts with it in its models folder (the
# on-device engine is a fresh install's choice), and its memory is taken once
# the launch has loaded it: against the file's size + 150 MiB.
set -uo pipefail
REAL=$1 BARE=$2 RUNS=${3:-10} MODEL=${4:-}
[ -n "${DISPLAY:-}" ] || { echo "needs Xvfb with trayer"; exit 77; }
for _ in $(seq 100); do xwininfo -root -tree | grep -q '"trayer"' && break; sleep 0.05; done
xwininfo -root -tree | grep -q '"trayer"' || { echo "needs Xvfb with trayer"; exit 77; }

# One start: prints "<ms to embedded icon> <RSS KiB after 3 s>".
measure() {
  local program=$1 class=$2 home
  home=$(mktemp -d)
  local t0 t1 pid
  if [ "$class" = veskaro ] && [ -n "$MODEL" ]; then
    mkdir -p "$home/data/Veskaro/models"
    # Symbolic links are not taken as models: a hard link, or a copy.
    ln "$MODEL" "$home/data/Veskaro/models/ggml-small.bin" 2>/dev/null || cp "$MODEL" "$home/data/Veskaro/models/ggml-small.bin"
  fi
  t0=$(date +%s%N)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
  pid=$!
  # Embedded icons are nested windows (deeper than the top-level ones).
  for _ in $(seq 4000); do
    xwininfo -root -tree 2>/dev/null | grep -qE "^ {9,}0x.*\(\"$class\"" && break
  done
  t1=$(date +%s%N)
  if [ "$class" = veskaro ] && [ -n "$MODEL" ]; then
    # The launch loads the model off the main thread: wait until it is in.
    local size_kib=$(( $(stat -Lc %s "$MODEL") / 1024 ))
    for _ in $(seq 1200); do
      [ "$(awk '/VmRSS/ {print $2}' /proc/$pid/status)" -ge "$size_kib" ] && break
      sleep 0.1
    done
  fi
  sleep 3
  local rss
  rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
  kill $pid; wait $pid 2>/dev/null
  rm -rf "$home"
  echo "$(( (t1 - t0) / 1000000 )) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

declare -A START RSS
for run in $(seq "$RUNS"); do
  # Alternate, so that a warm cache favours neither.
  for who in bare real; do
    if [ $who = real ]; then read -r s r < <(measure "$REAL" veskaro); else read -r s r < <(measure "$BARE" bare_tray); fi
    START[$who]+="$s "; RSS[$who]+="$r "
  done
done
bs=$(tr ' ' '\n' <<<"${START[bare]}" | grep . | median); rs=$(tr ' ' '\n' <<<"${START[real]}" | grep . | median)
bm=$(tr ' ' '\n' <<<"${RSS[bare]}" | grep . | median); rm_=$(tr ' ' '\n' <<<"${RSS[real]}" | grep . | median)
echo "start to embedded icon (median of $RUNS): bare $bs ms, Veskaro $rs ms, ratio $(awk -v a="$rs" -v b="$bs" 'BEGIN {printf "%.2f", a / b}')"
echo "idle resident memory (median): bare $((bm / 1024)) MiB, Veskaro $((rm_ / 1024)) MiB, ratio $(awk -v a="$rm_" -v b="$bm" 'BEGIN {printf "%.2f", a / b}')"
if [ -n "$MODEL" ]; then
  file_mib=$(( $(stat -Lc %s "$MODEL") / 1048576 ))
  echo "with the model loaded at launch: Veskaro $((rm_ / 1024)) MiB, model file $file_mib MiB, goal at most $((file_mib + 150)) MiB"
fi
