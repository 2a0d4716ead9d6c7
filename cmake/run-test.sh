#!/usr/bin/env bash
# Runs one test binary with a private home, settings and temporary folder, offscreen Qt and
# the sanitizer options of the project; the folder is removed afterwards, however the test ends.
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
# ctest ends a test past its time limit by stopping this script and killing it, and every
# process under it, with SIGKILL (ctest 3.25): no trap runs then. A watcher outside that tree,
# in a session of its own, waits for the lock this script holds until it ends, however it ends,
# and then removes the folder.
exec 9>"$tmp/.running"
flock 9
setsid -f flock "$tmp/.running" rm -rf "$tmp" </dev/null >/dev/null 2>&1 9>&-

# A signal the script can catch (a person's interrupt, a plain kill) ends the test first; the
# EXIT trap then removes the folder. The test runs in the background so that the trap runs at
# once, with the script's standard input and the default action of every signal.
child=""
start_test() {
  ( trap - INT QUIT; exec "$@" ) <&0 9>&- &
  child=$!
}
stop_test() {
  if [ -n "$child" ] && kill -TERM "$child" 2>/dev/null; then
    for _ in $(seq 50); do
      kill -0 "$child" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  exit "$1"
}
trap 'stop_test 129' HUP
trap 'stop_test 130' INT
trap 'stop_test 143' TERM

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
# Where the tests' own helpers note a try they made again (a start after a reply that came
# late, tests/support/RerunLog.h), under the name ctest knows the test by.
export ZV_TEST_NAME="$name"

fresh_folders() {
  rm -rf "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

if [ "$retries" -eq 0 ]; then
  fresh_folders
  start_test "$@"
  wait "$child"
  exit $?
fi

# A test that measures reply windows and timer periods in real time is run again, at most
# retries times, when only its checks of a measured time failed: a virtual machine can hold a
# thread for tens of milliseconds now and then. Such a check tags its failure line
# (ZV_TIMING_VERIFY, tests/support/TimingCheck.h); any other failed check (a count, a payload,
# a box's text), a crash, a sanitizer report, a run that ended before QtTest's Totals line (an
# exit() in the code under test, an abort QtTest did not see) or a failure that comes back
# every time fails the test. Every rerun is said in the test's output with the first run's
# failures, and a pass on a rerun is listed for scripts/test (ZV_RERUN_LOG).
timing_only() {
  grep -q '^Totals: ' "$1" && grep -q '^FAIL!  :' "$1" \
    && ! grep '^FAIL!  :' "$1" | grep -qv "' returned FALSE\. (\[timing\] "
}
runs=$((retries + 1))
first="$tmp/first-failures"
run=1
while :; do
  fresh_folders
  log="$tmp/run$run.log"
  # The output goes to the log as it comes; the log is read once its writer has ended.
  exec {out}> >(exec tee "$log" 9>&-)
  teed=$!
  start_test "$@" >&"$out" 2>&1 {out}>&-
  exec {out}>&-
  wait "$child"
  rc=$?
  child=""
  wait "$teed"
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
