#!/usr/bin/env bash
# Runs one test binary with a private home, settings and temporary folder, offscreen Qt and
# the sanitizer options of the project; the folder is removed afterwards.
#   run-test.sh [--name <test>] [--timing-retries <n>] [--] <program> [arguments...]
set -u
here=$(cd "$(dirname "$0")" && pwd)

# Reruns come only from the test's own definition (zv_add_test gives --timing-retries to the
# tests labelled "timing"), never from the environment the suite happens to run in.
name=""
retries=0
while [ $# -gt 0 ]; do
  case "$1" in
    --name) name=$2; shift 2 ;;
    --timing-retries) retries=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$name" ] || name=$(basename "$1")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zvtest.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
# What a test or the program it starts leaves in the temporary folder goes with the test's own.
export TMPDIR="$tmp/tmp"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$here/../tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The death tests fork a child of a process that already runs threads, and the child starts its
# own (the plug-in's): ThreadSanitizer ends such a child at once unless die_after_fork=0.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$here/../tests/tsan.supp}"

fresh_folders() {
  rm -rf "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

if [ "$retries" -eq 0 ]; then
  fresh_folders
  "$@"
  exit $?
fi

# A test that measures reply windows and timer periods in real time is run again, at most
# retries times, when only its checks of a measured time failed: a virtual machine can hold a
# thread for tens of milliseconds now and then. Such a check tags its failure line
# (ZV_TIMING_VERIFY, tests/support/TimingCheck.h); any other failed check (a count, a payload,
# a box's text), a crash, a sanitizer report or a failure that comes back every time fails the
# test. Every rerun is said in the test's output with the first run's failures, and a pass on a
# rerun is listed for scripts/test (ZV_RERUN_LOG).
timing_only() {
  grep -q '^FAIL!  :' "$1" && ! grep '^FAIL!  :' "$1" | grep -qv "' returned FALSE\. (\[timing\] "
}
runs=$((retries + 1))
first="$tmp/first-failures"
run=1
while :; do
  fresh_folders
  log="$tmp/run$run.log"
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 0 ]; then
    if [ "$run" -gt 1 ]; then
      echo "run-test: $name passed on run $run of at most $runs, after a timing failure on run 1"
      if [ -n "${ZV_RERUN_LOG:-}" ]; then
        { echo "$name: passed on run $run of at most $runs; run 1 failed:"; sed 's/^/  /' "$first"; } >>"$ZV_RERUN_LOG"
      fi
    fi
    exit 0
  fi
  if [ "$run" -ge "$runs" ] || ! timing_only "$log" \
     || grep -qE 'Sanitizer|runtime error:|Received signal|Totals: .* 0 failed' "$log"; then
    exit "$rc"
  fi
  # The failures with their detail lines (Actual, Expected, Loc), as QtTest indents them.
  [ "$run" -eq 1 ] && awk '/^FAIL!  :/ { on = 1; print; next } on && /^   / { print; next } { on = 0 }' "$log" >"$first"
  run=$((run + 1))
  echo "run-test: rerun after a timing failure (run $run of at most $runs); the first run's failures:"
  sed 's/^/  /' "$first"
done
