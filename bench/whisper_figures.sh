#!/usr/bin/env bash
# The on-device recogniser's figures in one run (about 15 minutes on a quiet
# 8-core machine, once the targets are built), on generated models of the
# published shapes (random weights; speed does not depend on their values):
#  1. quiet machine: the final pass of a 10 s dictation (32 tokens), from the
#     stop to its text, with its parts (log-mel spectrogram, encoder with the
#     prompt, decoder), against whisper.cpp's own command-line tool on the
#     same libraries and modules (one build), model, audio and settings: its
#     own mel, encode and prompt times and 32 times its time per token, in
#     alternating rounds; at the audio context cut to the recording (a final
#     text whose check passes) and at the full context (one that failed it
#     and was decoded again; 31 tokens); and the first whole pass after
#     loading against one whole run of the tool;
#  2. loaded machine: the same final pass at the program's default threads,
#     3 times as the machine is, then 20 dictations in a row under one busy
#     process per CPU it may use (taskset narrows them) started by the
#     bench: their median against the quiet figure and how many ran past the
#     10 s a dictation's finish waits; with the check passing, and failing
#     (the finish's time with the redo inside its wait), at the decoder
#     threads asked for;
#  3. the Vulkan pass: the same final pass on the first Vulkan device (Mesa's
#     software one, lavapipe, where there is no GPU: GGML_VK_VISIBLE_DEVICES=0);
#  4. the program's start and idle memory without a model, beside a bare Qt
#     tray program (bench/startup_figures.sh, in a headless session of its
#     own), against the figure before the backend modules (README, Start-up
#     figures: 35 MiB idle beside the bare tray's 24);
#  5. the slowest live look through 30 s, the load time, the time to make a
#     dictation's decoding state and the resident memory with the model.
#   bench/whisper_figures.sh [build dir]
#   SHAPES="small medium turbo" THREADS="8 2" LOADED_THREADS="0 4 2" ROUNDS=5 bench/whisper_figures.sh
#   ONLY_LOADED=1 LOADED_THREADS=6 DECODER_THREADS="6 4 3 2" taskset -c 2-7 bench/whisper_figures.sh
# Other work on the machine changes every figure: the load is printed with
# each, and only the ratios of one run count.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build}
SHAPES=${SHAPES:-small}
THREADS=${THREADS:-8}
ROUNDS=${ROUNDS:-5}
STARTS=${STARTS:-5}
# The idle memory before the backend modules (README, Start-up figures).
IDLE_BEFORE_MIB=35
started=$(date +%s)
# ONLY_LOADED=1: the loaded figures (2.) alone.
if [ -n "${ONLY_LOADED:-}" ]; then targets=(whisper_bench); else targets=(whisper_bench whisper-cli-floor veskaro bare_tray); fi
cmake --build "$BUILD" --parallel "${VESKARO_JOBS:-3}" --target "${targets[@]}" </dev/null >/dev/null
# The tool's threads wait as the program's do (platform/linux/whisper/passive_wait_at_start.h).
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-PASSIVE}
BENCH=$BUILD/bench/whisper_bench
CLI=$BUILD/bin/whisper-cli
FIXTURES=$(mktemp -d)
trap 'rm -rf "$FIXTURES"' EXIT

index() { case $1 in small) echo 0 ;; medium) echo 1 ;; turbo) echo 2 ;; esac; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
load() { cut -d' ' -f1 /proc/loadavg; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
# One run of the tool at an audio context (550: 10 s cut, 1500: full) for a
# number of tokens: "<ms of its whole pass> <ms of the same pass capped at
# those tokens> <its encoder ms> <ms of those tokens>". The first is the sum
# of its own phase timings (its reading of the file and making of the
# decoding state left out); the second takes its mel, encoder and prompt
# times and 32 of its token steps (a decoder run and its share of the
# sampling, which greedy decoding reports as one run).
cli_pass() {
  "$CLI" -m "$1" -f "$FIXTURES/speech-10s.wav" -l ja -nt -nf -bs 1 -ng -t "$2" -ac "${3:-550}" 2>&1 >/dev/null |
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
rounds_median() { tr ' ' '\n' <<<"$1" | grep . | median; }

echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for shape in $SHAPES; do
  i=$(index "$shape")
  model=$("$BENCH" --fixtures="$FIXTURES" --write-fixtures="$shape")
  echo "$shape, CPU variant: $("$BENCH" --fixtures="$FIXTURES" --cpu-variant 2>/dev/null)"
  # 1. Quiet machine.
  for t in $([ -n "${ONLY_LOADED:-}" ] || echo "$THREADS"); do
    ours_ms="" cli_ms=""
    declare -A final_ms=() final_best=() floor_ms=() floor_enc=() floor_dec=() parts=()
    for _ in $(seq "$ROUNDS"); do
      read -r whole _ _ _ < <(cli_pass "$model" "$t")
      cli_ms+="$whole "
      ours_ms+="$(ours FirstPassAfterLoad "$i" "$t") "
      # The final pass and its parts at each context, in the same rounds as
      # the tool: each round's figure of ours is the median of its passes
      # after a first one (the live looks before a stop pay its one-time
      # costs); the tool's is one run of its own (its per-token time is its
      # mean over the tokens it decodes, which a random model never ends:
      # a little more than over the first 32).
      for context in 0 1; do
        if [ "$context" = 0 ]; then ac=550 tokens=32; else ac=1500 tokens=31; fi
        read -r _ capped enc dec < <(cli_pass "$model" "$t" "$ac" "$tokens")
        floor_ms[$context]+="$capped " floor_enc[$context]+="$enc " floor_dec[$context]+="$dec "
        read -r f best mel enc dec tokens < <(ours StopToFinalText10s "$i" "$t/$context" "" \
          "median_ms best_ms mel_ms encode_ms decode_ms tokens")
        final_ms[$context]+="$f " final_best[$context]+="$best "
        parts[$context]="mel $mel, encoder $enc, decoder $dec ms, $tokens tokens"
      done
    done
    # A failed check (the cut pass, then the redo), which the tool has no
    # counterpart of: once, the median of its passes.
    read -r f best mel enc dec tokens < <(ours StopToFinalText10s "$i" "$t/2" "" \
      "median_ms best_ms mel_ms encode_ms decode_ms tokens")
    final_ms[2]=$f parts[2]="mel $mel, encoder $enc, decoder $dec ms, $tokens tokens"
    for context in 0 1; do
      if [ "$context" = 0 ]; then what="cut context, 32 tokens, the check passes"; else what="full context, 31 tokens"; fi
      f=$(rounds_median "${final_ms[$context]}") fl=$(rounds_median "${floor_ms[$context]}")
      fb=$(tr ' ' '\n' <<<"${final_best[$context]}" | grep . | sort -g | head -n 1)
      flb=$(tr ' ' '\n' <<<"${floor_ms[$context]}" | grep . | sort -g | head -n 1)
      echo "$shape, $t threads, stop to final text (10 s, $what): Veskaro $f ms (last round: ${parts[$context]});" \
           "whisper-cli $fl ms (encoder $(rounds_median "${floor_enc[$context]}") ms, tokens" \
           "$(rounds_median "${floor_dec[$context]}") ms); ratio $(ratio "$f" "$fl") (goal 1.1);" \
           "quickest: $fb against $flb ms, ratio $(ratio "$fb" "$flb")" \
           "(rounds: ours ${final_ms[$context]}/ tool ${floor_ms[$context]}; load $(load))"
    done
    cut=$(rounds_median "${final_ms[0]}")
    echo "$shape, $t threads, stop to final text (10 s) when the check fails (the cut pass, then the redo at the" \
         "full context through every temperature of the fallback, as a random model's text never ends): Veskaro" \
         "${final_ms[2]} ms, the redo $(awk -v a="${final_ms[2]}" -v b="$cut" 'BEGIN {printf "%.0f", a - b}') ms of it" \
         "(${parts[2]}; load $(load))"
    o=$(rounds_median "$ours_ms")
    c=$(rounds_median "$cli_ms")
    echo "$shape, $t threads, first uncapped pass on 10 s after loading: Veskaro $o ms, whisper-cli $c ms," \
         "ratio $(ratio "$o" "$c") (rounds: ours $ours_ms/ tool $cli_ms; load $(load))"
  done
  # 2. Loaded machine, at the default threads (0) and any others asked for
  # (LOADED_THREADS="0 4 2": the small model's candidates), the decoder at
  # the program's choice for them (0) and any other counts asked for
  # (DECODER_THREADS="0 8 4 2"), a final text whose check passes (the cut
  # pass alone) and one whose check fails (CHECKS="0 2": the cut pass, then
  # the redo inside the finish's 10 s wait, the best attempt delivered).
  for t in ${LOADED_THREADS:-0}; do
    for d in ${DECODER_THREADS:-0}; do
      for c in ${CHECKS:-0 2}; do
        read -r threads qdthreads ldthreads busy quiet loaded worst ratio timeouts before during qe qd le ld qa la < <(
          ours StopToFinalTextUnderLoad "$i" "$t/$d/$c" "" \
          "threads quiet_decoder_threads loaded_decoder_threads busy_processes quiet_s loaded_median_s loaded_max_s ratio timeouts load_before load_during quiet_encode_s quiet_decode_s loaded_encode_s loaded_decode_s quiet_attempts loaded_attempts")
        [ "$t" = 0 ] && which="default threads ($threads)" || which="$threads threads"
        [ "$c" = 0 ] && what="the check passes" || what="the check fails, redo attempts $qa quiet, $la loaded"
        [ "$d" = 0 ] && decoder="decoder threads chosen from the load: $qdthreads quiet, $ldthreads loaded" ||
          decoder="decoder $d threads"
        echo "$shape, $which, $decoder, stop to final text (10 s, $what): $quiet s as the machine is" \
             "(load $before); under $busy busy processes started by the bench (load $during), 20 dictations in a row:" \
             "median $loaded s, slowest $worst s, ratio $ratio (goal 2.5), time-outs (over 10 s) $timeouts (goal 0);" \
             "encoder $qe s quiet, $le s loaded (ratio $(ratio "$le" "$qe")), decoder $qd s quiet, $ld s loaded" \
             "(ratio $(ratio "$ld" "$qd"))"
      done
    done
  done
  if [ -n "${ONLY_LOADED:-}" ]; then rm -f "$model"; continue; fi
  # 3. The Vulkan pass.
  gpu_started=$(date +%s)
  if gpu=$(GGML_VK_VISIBLE_DEVICES=${GGML_VK_VISIBLE_DEVICES:-0} timeout "${GPU_LIMIT:-600}" \
             "$BENCH" --fixtures="$FIXTURES" --gpu-pass="$shape" 2>&1); then
    echo "$shape, Vulkan: $(grep ' device=' <<<"$gpu" | sed 's/^[a-z0-9]* //') (load $(load); no goal)"
  else
    echo "$shape, Vulkan: no pass after $(( $(date +%s) - gpu_started )) s: $(tr '\n' ' ' <<<"$gpu")"
  fi
  # 5. The rest.
  for t in $THREADS; do
    echo "$shape, $t threads: slowest live look through 30 s $(ours LiveLooksThrough30s "$i" "$t" slowest_look_s) s (load $(load))"
  done
  echo "$shape: model load $(ours ModelLoad "$i" "") ms; a dictation's decoding state made in $(ours MakeState "$i" "") ms"
  read -r _ file before warm during used peak < <("$BENCH" --fixtures="$FIXTURES" --resident="$shape" | tr '=' ' ' |
    awk '{print $1, $3, $5, $7, $9, $11, $13}')
  echo "$shape: resident with the model loaded $warm MiB, during a dictation $during, after it $used" \
       "(peak $peak, before loading $before); model file $file MiB; goal at most $((file + 150)) MiB when idle"
  rm -f "$model"
done

[ -n "${ONLY_LOADED:-}" ] && exit 0
# 4. Start and idle memory, in a headless session of its own.
startup=$(mktemp)
(
  . "$ROOT/scripts/headless_session"
  start_headless_session "${VESKARO_DISPLAY:-120}" >/dev/null 2>&1
  bash "$ROOT/bench/startup_figures.sh" "$ROOT/$BUILD/bin/veskaro" "$ROOT/$BUILD/bench/bare_tray" "$STARTS" \
    "$ROOT/$BUILD/src/veskaro"
) >"$startup" 2>&1 || true
grep -E "^(machine load|start to embedded icon|start through the command|idle resident memory)" "$startup" | sed 's/^/start: /'
idle=$(sed -n 's/^idle resident memory (median): .* Veskaro \([0-9]*\) MiB.*/\1/p' "$startup")
if [ -n "$idle" ]; then
  echo "start: idle memory $idle MiB against $IDLE_BEFORE_MIB MiB before the backend modules (README," \
       "Start-up figures): ratio $(ratio "$idle" "$IDLE_BEFORE_MIB") (goal 1.05)"
else
  echo "start: no figures:"; sed 's/^/  /' "$startup"
fi
sed -n '/^libraries mapped at idle/,$p' "$startup" | grep -qE "libvulkan|libggml-(cpu|vulkan)" &&
  echo "start: a compute module or Vulkan mapped at idle (they load with the first dictation)"
rm -f "$startup"
echo "figures took $(( $(date +%s) - started )) s"
