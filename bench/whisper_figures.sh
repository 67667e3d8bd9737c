#!/usr/bin/env bash
# The on-device recogniser's figures in one run, on generated models of the
# published shapes (random weights; speed does not depend on their values):
#  - our first pass after loading against whisper.cpp's own command-line tool
#    (same source, options and build type; same model, audio and settings),
#    in alternating rounds, medians and their ratio: the tool is the floor;
#  - the final pass of a 10 s dictation (32 tokens) with its parts (log-mel
#    spectrogram, encoder with the prompt, decoder), beside the tool's floor
#    for the same work: its own mel, encode and prompt times and 32 times its
#    time per token (decode and sample), from the same rounds; at the audio
#    context cut to the recording (a final text whose check passes) and at
#    the full context (one that failed it and was decoded again; 31 tokens);
#  - the final pass at the program's default threads on the machine as it
#    is, then under one busy process per CPU started by the bench: 20
#    dictations in a row, their median against the first figure and how
#    many ran past the finish's 10 s;
#  - the slowest live look through 30 s, the load time and the time to make
#    a dictation's decoding state (Google Benchmark);
#  - the resident memory with each model loaded (idle), during a dictation
#    and after it, against the model file's size + 150 MiB.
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
# The tool's threads wait as the program's do (WhisperModel::waitPassivelyBetweenSteps).
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-PASSIVE}
BENCH=$BUILD/bench/whisper_bench
CLI=$BUILD/bench/whisper-cli/bin/whisper-cli
FIXTURES=$(mktemp -d)
trap 'rm -rf "$FIXTURES"' EXIT

index() { case $1 in small) echo 0 ;; medium) echo 1 ;; turbo) echo 2 ;; esac; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# One run of the tool at an audio context (550: 10 s cut, 1500: full) for a
# number of tokens: "<ms of its whole pass> <ms of the same pass capped at
# those tokens> <its encoder ms> <ms of those tokens>". The first is the sum
# of its own phase timings (its reading of the file and making of the
# decoding state left out); the second takes its mel, encoder and prompt
# times and 32 of its token steps (a decoder run and its share of the
# sampling, which greedy decoding reports as one run).
cli_pass() {
  "$CLI" -m "$1" -f "$FIXTURES/speech-10s.wav" -l ja -nt -nf -bs 1 -t "$2" -ac "${3:-550}" 2>&1 >/dev/null |
    awk -v tokens="${4:-32}" '/whisper_print_timings/ && /(mel|sample|encode|decode|batchd|prompt) time/ {
           for (i = 1; i <= NF; i++) if ($i == "=") { v = $(i + 1); break }
           all += v
           if (/mel time/) mel = v
           else if (/encode time/) enc = v
           else if (/prompt time|batchd time/) prompt += v
           else if (/sample time/) sample = v
           else { decode = v; for (i = 1; i <= NF; i++) if ($i == "runs") runs = $(i - 1) } }
         END { step = runs > 0 ? (decode + sample) / runs : 0
               printf "%.1f %.1f %.1f %.1f\n", all, mel + enc + prompt + tokens * step, enc, tokens * step }'
}
# ours NAME SHAPE THREADS [COLUMN] [COLUMNS...]: one benchmark's real time,
# or the named column, or several columns on one line.
ours() {
  "$BENCH" --fixtures="$FIXTURES" --benchmark_filter="BM_$1/$2/${3:+$3/}" --benchmark_format=csv 2>/dev/null |
    awk -F, -v want="${4:-}" -v many="${5:-}" 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
      /BM_/ { if (many != "") { n = split(many, names, " "); line = ""
                for (k = 1; k <= n; k++) line = line (k > 1 ? " " : "") $col[names[k]]
                print line }
              else print (want == "" ? $col["real_time"] : $col[want]) }'
}

echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for shape in $SHAPES; do
  i=$(index "$shape")
  model=$("$BENCH" --fixtures="$FIXTURES" --write-fixtures="$shape")
  for t in $THREADS; do
    ours_ms="" cli_ms=""
    declare -A final_ms=() floor_ms=() floor_enc=() floor_dec=() parts=()
    for _ in $(seq "$ROUNDS"); do
      read -r whole _ _ _ < <(cli_pass "$model" "$t")
      cli_ms+="$whole "
      ours_ms+="$(ours FirstPassAfterLoad "$i" "$t") "
      # The final pass and its parts at each context, in the same rounds as the tool.
      for context in 0 1; do
        if [ "$context" = 0 ]; then ac=550 tokens=32; else ac=1500 tokens=31; fi
        read -r _ capped enc dec < <(cli_pass "$model" "$t" "$ac" "$tokens")
        floor_ms[$context]+="$capped " floor_enc[$context]+="$enc " floor_dec[$context]+="$dec "
        read -r f mel enc dec tokens < <(ours StopToFinalText10s "$i" "$t/$context" "" "real_time mel_ms encode_ms decode_ms tokens")
        final_ms[$context]+="$f "
        parts[$context]="mel $mel, encoder $enc, decoder $dec ms for $tokens tokens"
      done
    done
    o=$(tr ' ' '\n' <<<"$ours_ms" | grep . | median)
    c=$(tr ' ' '\n' <<<"$cli_ms" | grep . | median)
    echo "$shape, $t threads: first uncapped pass on 10 s after loading: Veskaro $o ms, whisper-cli $c ms," \
         "ratio $(awk -v a="$o" -v b="$c" 'BEGIN {printf "%.2f", a / b}') (rounds: ours $ours_ms/ tool $cli_ms; load $(cut -d' ' -f1 /proc/loadavg))"
    for context in 0 1; do
      if [ "$context" = 0 ]; then what="cut context, 32 tokens"; else what="full context, 31 tokens"; fi
      f=$(tr ' ' '\n' <<<"${final_ms[$context]}" | grep . | median)
      fl=$(tr ' ' '\n' <<<"${floor_ms[$context]}" | grep . | median)
      echo "$shape, $t threads: stop to final text (10 s, $what) Veskaro $f ms (last round: ${parts[$context]});" \
           "floor $fl ms (whisper-cli: encoder $(tr ' ' '\n' <<<"${floor_enc[$context]}" | grep . | median) ms, tokens" \
           "$(tr ' ' '\n' <<<"${floor_dec[$context]}" | grep . | median) ms), ratio $(awk -v a="$f" -v b="$fl" 'BEGIN {printf "%.2f", a / b}')" \
           "(rounds: ours ${final_ms[$context]}/ floor ${floor_ms[$context]}; load $(cut -d' ' -f1 /proc/loadavg))"
    done
    look=$(ours LiveLooksThrough30s "$i" "$t" slowest_look_s)
    echo "$shape, $t threads: slowest live look through 30 s $look s (load $(cut -d' ' -f1 /proc/loadavg))"
  done
  read -r threads quiet loaded worst ratio timeouts before during < <(ours StopToFinalTextUnderLoad "$i" 0 "" \
    "threads quiet_s loaded_median_s loaded_max_s ratio timeouts load_before load_during")
  echo "$shape, default threads ($threads): stop to final text (10 s, cut context) $quiet s; under $(nproc) busy" \
       "processes started by the bench: median $loaded s, slowest $worst s of 20, ratio $ratio (goal 2.5)," \
       "time-outs (over 10 s) $timeouts (load before $before, during $during)"
  echo "$shape: model load $(ours ModelLoad "$i" "") ms; a dictation's decoding state made in $(ours MakeState "$i" "") ms"
  read -r _ file before warm during used peak < <("$BENCH" --fixtures="$FIXTURES" --resident="$shape" | tr '=' ' ' |
    awk '{print $1, $3, $5, $7, $9, $11, $13}')
  echo "$shape: resident with the model loaded $warm MiB, during a dictation $during, after it $used" \
       "(peak $peak, before loading $before); model file $file MiB; goal at most $((file + 150)) MiB when idle"
  rm -f "$model"
done
