#!/usr/bin/env bash
# Runs one test binary with a private home and settings folder, offscreen Qt and the
# sanitizer options of the project; the folder is removed afterwards.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zvtest.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$here/../tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/../tests/tsan.supp}"

# Tests that measure reply windows and timer periods in real time (ZV_TIMING_RETRIES set)
# are run again when only their timing checks failed: a virtual machine can hold a thread
# for tens of milliseconds now and then. A crash, a sanitizer report or a failure that
# comes back every time still fails the test.
retries=${ZV_TIMING_RETRIES:-0}
log="$tmp/test.log"
attempt=0
while :; do
  rm -rf "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  if [ "$retries" -eq 0 ]; then
    "$@"
    exit $?
  fi
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] && exit 0
  attempt=$((attempt + 1))
  if [ "$attempt" -gt "$retries" ] || ! grep -q '^FAIL!  :' "$log" \
     || grep -qE 'Sanitizer|runtime error:|Received signal|Totals: .* 0 failed' "$log"; then
    exit "$rc"
  fi
  echo "run-test: timing checks failed (attempt $attempt); running again"
done
