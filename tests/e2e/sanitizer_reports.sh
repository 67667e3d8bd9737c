#!/usr/bin/env bash
# Runs one end-to-end test of the sanitizer build. Every sanitized program
# the test starts (the program, its test drivers, the test window) writes its
# reports into a folder of this run's own instead of its standard error,
# where a test that ended the program itself, or looked only at its exit
# code, would miss them: any report fails the test, with the report shown.
set -uo pipefail
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Leaks are left to other tools: the libraries the program loads (fontconfig,
# GLib, the accessibility bridge) keep what they allocate until exit.
common="log_path=$reports/report:print_stacktrace=1:symbolize=1"
export ASAN_OPTIONS="$common:detect_leaks=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="$common${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$@"
code=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "FAIL: the sanitizers reported a fault (exit code $code)"
  for report in "$reports"/report*; do echo "--- $(basename "$report")"; cat "$report"; done
  exit 1
fi
exit $code
