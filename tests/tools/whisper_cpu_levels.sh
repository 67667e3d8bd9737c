#!/usr/bin/env bash
# The recogniser on CPUs of three levels, one build:
#   whisper_cpu_levels.sh CHECK_PROGRAM
# this machine's CPU natively, then under qemu-user an x86-64 CPU without
# AVX (Nehalem: SSE4.2) and the first x86-64 level (qemu64: no SSE4.2).
# Each must recognise the generated model's word with the CPU backend its
# instructions allow, never one that needs more.
set -uo pipefail
CHECK=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v qemu-x86_64 >/dev/null || fail "qemu-x86_64 is missing (scripts/setup --test installs qemu-user)"

run() { # LABEL EXPECTED_VARIANT(regex) COMMAND...
  local label=$1 expected=$2; shift 2
  local out started=$SECONDS
  out=$("$@" 2>&1) || { echo "$out"; fail "$label: the recognition failed"; }
  local variant
  variant=$(sed -n 's/^variant=//p' <<<"$out")
  echo "$label: variant $variant, $((SECONDS - started)) s"
  [[ $variant =~ ^($expected)$ ]] || fail "$label: variant '$variant', expected $expected"
}

run "this CPU" '.+' "$CHECK"
run "Nehalem (qemu)" 'sse42' qemu-x86_64 -cpu Nehalem "$CHECK"
run "qemu64 (qemu)" 'x64' qemu-x86_64 -cpu qemu64 "$CHECK"
echo "every CPU level recognised"
