# Progress lines for scripts/test and scripts/demo (sourced, not run): one short line per
# step for the person, the whole output of each step in a log file that a failure names.
# The script that sources it sets zv_name (its name, the prefix of every message), zv_root
# (the source tree) and zv_verbose (1: show every step's whole output as well).

# On a terminal a count is redrawn in place; elsewhere (a CI log) only whole lines appear.
if [ -t 1 ]; then zv_tty=1; else zv_tty=0; fi

zv_say() { printf '%s: %s\n' "$zv_name" "$*"; }

# A line that the next status or message replaces, on a terminal only.
zv_status() {
  if [ "$zv_tty" -eq 1 ] && [ "$zv_verbose" -eq 0 ]; then printf '\r\033[K%s: %s' "$zv_name" "$*"; fi
}
zv_status_clear() {
  if [ "$zv_tty" -eq 1 ] && [ "$zv_verbose" -eq 0 ]; then printf '\r\033[K'; fi
}

# zv_fail <log> <what>: names the step that failed and its log, and shows its first errors.
zv_fail() {
  local log=$1
  shift
  zv_status_clear
  zv_say "$* failed; its whole output is in $log" >&2
  grep -E 'error:|Error|FAILED:|undefined reference|No such file' "$log" | head -n 20 | sed 's/^/  /' >&2 || true
}

# zv_run <log> <command...>: runs one step with its output in the log (and on the screen
# when verbose); returns the command's status. (The status goes through a file: the step
# runs in a subshell of a pipeline, where errexit would end it before it could be kept.)
zv_run() {
  local log=$1 rc
  shift
  if [ "$zv_verbose" -eq 1 ]; then
    ( "$@" && echo 0 >"$log.rc" || echo $? >"$log.rc" ) 2>&1 | tee "$log"
  else
    ( "$@" && echo 0 >"$log.rc" || echo $? >"$log.rc" ) >"$log" 2>&1
  fi
  rc=$(cat "$log.rc")
  rm -f "$log.rc"
  return "$rc"
}

# zv_configure <build folder> <cmake options...>
zv_configure() {
  local build=$1 log
  shift
  mkdir -p "$build"
  log="$build/configure.log"
  zv_status "configure ${build#"$zv_root"/} ..."
  if ! zv_run "$log" cmake -S "$zv_root" -B "$build" -G Ninja "$@"; then
    zv_fail "$log" "configure"
    return 1
  fi
  zv_status_clear
  zv_say "configured ${build#"$zv_root"/}"
}

# zv_build <build folder> [targets...]: the build with its count of steps.
zv_build() {
  local build=$1 log rc line count
  shift
  log="$build/build.log"
  local targets=()
  if [ $# -gt 0 ]; then targets=(--target "$@"); fi
  zv_status "build: starting"
  ( cmake --build "$build" -j "${ZV_JOBS:-$(nproc)}" "${targets[@]}" && echo 0 >"$log.rc" || echo $? >"$log.rc" ) 2>&1 |
    tee "$log" |
    while IFS= read -r line; do
      if [ "$zv_verbose" -eq 1 ]; then
        printf '%s\n' "$line"
      elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
        zv_status "build: ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps"
      fi
    done
  rc=$(cat "$log.rc")
  rm -f "$log.rc"
  if [ "$rc" -ne 0 ]; then
    zv_fail "$log" "the build"
    return "$rc"
  fi
  zv_status_clear
  # Ninja counts its own check of the source folders as steps, done or not: "[0/2]
  # Re-checking globbed directories..." alone means that nothing needed building.
  count=$(grep -E '^\[[0-9]+/[0-9]+\]' "$log" | grep -v 'Re-checking globbed directories' |
    grep -oE '^\[[0-9]+/[0-9]+\]' | tail -n 1 | tr -d '[]' || true)
  if [ -n "$count" ] && [ "${count%/*}" -gt 0 ]; then
    zv_say "built ${build#"$zv_root"/}: ${count%/*} steps"
  else
    zv_say "built ${build#"$zv_root"/}: nothing needed building"
  fi
}

# zv_test_count <build folder> [ctest arguments...]: how many tests ctest selects.
zv_test_count() {
  local build=$1
  shift
  (cd "$build" && ctest --show-only=json-v1 "$@") |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin).get("tests", [])))'
}

# zv_test_targets <build folder> [ctest arguments...]: the programs the tests ctest selects
# run, one a line; each is named after its build target (zv_add_test, fuzz/CMakeLists.txt).
# A test that runs a script of the source tree (the layout check) needs nothing built.
zv_test_targets() {
  local build=$1
  shift
  (cd "$build" && ctest --show-only=json-v1 "$@") | python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
names = []
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command", [])[1:]  # after cmake/run-test.sh: its options, then the program
    while command[:1] in (["--name"], ["--timing-retries"]):
        command = command[2:]
    if command[:1] == ["--"]:
        command = command[1:]
    if command and os.path.basename(command[0]) == "zv_netns_run":
        command = command[1:]
    if not command or not os.path.realpath(command[0]).startswith(build + os.sep):
        continue
    if os.path.basename(command[0]) not in names:
        names.append(os.path.basename(command[0]))
# Nothing at all when no test matched: an empty line would be read as a target.
if names:
    print("\n".join(names))' "$build"
}

# zv_slowest <ctest log> <count>: the slowest tests of a run, each with the longest of its
# runs in seconds, slowest first. (Every stage reads its whole input: a stage that stopped
# early, as head does, could end the one before it with SIGPIPE, which pipefail and errexit
# would make the end of the calling script.)
zv_slowest() {
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$1" |
    sort -k2,2 -k1,1gr | awk '$2 != last { print; last = $2 }' | sort -k1,1gr |
    awk -v n="$2" 'NR <= n { printf "%8.1f  %s\n", $1, $2 }'
}
