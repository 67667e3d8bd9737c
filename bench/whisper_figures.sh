#!/usr/bin/env bash
# The on-device recogniser's figures in one run, on generated models of the
# published shapes (random weights; speed does not depend on their values):
#  - our first pass after loading against whisper.cpp's own command-line tool
#    (same source, options and build type; same model, audio and settings),
#    in alternating rounds, medians and their ratio: the tool is the floor;
#  - the final pass of a 10 s dictation (32 tokens), the slowest live look
#    through 30 s, the load time (Google Benchmark);
#  - the resident memory with each model loaded and used once, against the
#    model file's size + 150 MiB.
#   bench/whisper_figures.sh [build dir]
#   SHAPES="small medium turbo" THREADS="8 2" ROUNDS=3 bench/whisper_figures.sh
# Other work on the machine changes every figure: the load is printed, and
# only the ratios of one run count.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SHAPES=${SHAPES:-small}
THREADS=${THREADS:-8 2}
ROUNDS=${ROUNDS:-3}
cmake --build "$BUILD" --parallel "${VESKARO_JOBS:-2}" --target whisper_bench whisper-cli-floor </dev/null >/dev/null
BENCH=$BUILD/bench/whisper_bench
CLI=$BUILD/bench/whisper-cli/bin/whisper-cli
FIXTURES=$(mktemp -d)
trap 'rm -rf "$FIXTURES"' EXIT

index() { case $1 in small) echo 0 ;; medium) echo 1 ;; turbo) echo 2 ;; esac; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# Milliseconds the tool spent in its pass: the sum of its own phase timings
# (its reading of the file and making of the decoding state left out).
cli_pass() {
  "$CLI" -m "$1" -f "$FIXTURES/speech-10s.wav" -l ja -nt -nf -bs 1 -t "$2" -ac 550 2>&1 >/dev/null |
    awk '/whisper_print_timings/ && /(mel|sample|encode|decode|batchd|prompt) time/ {
           for (i = 1; i <= NF; i++) if ($i == "=") { s += $(i + 1); break } }
         END { printf "%.1f\n", s }'
}
ours() {
  "$BENCH" --fixtures="$FIXTURES" --benchmark_filter="BM_$1/$2/${3:+$3/}" --benchmark_format=csv 2>/dev/null |
    awk -F, -v want="${4:-}" 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
                          /BM_/ { v = (want == "" ? $col["real_time"] : $col[want]); print v }'
}

echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for shape in $SHAPES; do
  i=$(index "$shape")
  model=$("$BENCH" --fixtures="$FIXTURES" --write-fixtures="$shape")
  for t in $THREADS; do
    ours_ms="" cli_ms=""
    for _ in $(seq "$ROUNDS"); do
      cli_ms+="$(cli_pass "$model" "$t") "
      ours_ms+="$(ours FirstPassAfterLoad "$i" "$t") "
    done
    o=$(tr ' ' '\n' <<<"$ours_ms" | grep . | median)
    c=$(tr ' ' '\n' <<<"$cli_ms" | grep . | median)
    echo "$shape, $t threads: first uncapped pass on 10 s after loading: Veskaro $o ms, whisper-cli $c ms," \
         "ratio $(awk -v a="$o" -v b="$c" 'BEGIN {printf "%.2f", a / b}') (rounds: ours $ours_ms/ tool $cli_ms; load $(cut -d' ' -f1 /proc/loadavg))"
    final=$(ours StopToFinalText10s "$i" "$t")
    look=$(ours LiveLooksThrough30s "$i" "$t" slowest_look_s)
    echo "$shape, $t threads: stop to final text (10 s, 32 tokens) $final ms; slowest live look through 30 s $look s (load $(cut -d' ' -f1 /proc/loadavg))"
  done
  echo "$shape: model load $(ours ModelLoad "$i" "") ms"
  read -r _ file before _ used peak < <("$BENCH" --fixtures="$FIXTURES" --resident="$shape" | tr '=' ' ' | awk '{print $1, $3, $5, $7, $9, $11}')
  echo "$shape: resident with the model loaded and used once $used MiB (peak $peak, before loading $before);" \
       "model file $file MiB; goal at most $((file + 150)) MiB"
  rm -f "$model"
done
