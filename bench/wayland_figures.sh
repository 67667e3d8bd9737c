#!/usr/bin/env bash
# The insertion's figures on X11 and on Sway in one run of one process, so
# that the ratio holds however busy the machine is: reply to text in the
# field (p50/p95), each desktop's paste floor, the step time lines, and the
# machine's load before and after. Starts its own headless session (Xvfb,
# session bus, key ring, PulseAudio) and its own headless Sway.
#   bench/wayland_figures.sh [build/bench/dictation_session_bench]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${1:-$ROOT/build/bench/dictation_session_bench}
[ -x "$BENCH" ] || { echo "build the benchmark first: cmake --build build --target dictation_session_bench" >&2; exit 2; }
command -v sway >/dev/null || { echo "sway is not installed (scripts/setup installs it)" >&2; exit 77; }
echo "load before: $(uptime)"
"$ROOT/bench/run_in_session.sh" "$BENCH" --benchmark_filter=DictationOwnShare --benchmark_counters_tabular=true
echo "load after: $(uptime)"
