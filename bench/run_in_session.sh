#!/usr/bin/env bash
# Runs one command (a benchmark or test program and its arguments) inside the
# headless session of scripts/test (scripts/headless_session: Xvfb, a private
# session bus with the accessibility bus on, an unlocked key ring, PulseAudio
# and a tray host, in a scratch home that is removed afterwards). Only the
# processes started here are ended.
#   bench/run_in_session.sh build/bench/dictation_session_bench --benchmark_filter=OwnShare
# VESKARO_SCREEN sets the screen size (default 1280x800).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [arguments]" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
COMMAND=("$@")
[[ "${COMMAND[0]}" == /* ]] || COMMAND[0]="$PWD/${COMMAND[0]}"

. "$ROOT/scripts/headless_session"
start_headless_session 120
"${COMMAND[@]}"
