#!/usr/bin/env bash
# Help asked for goes to standard output with status 0, without any setup first (the sandboxes'
# state-folder variables unset); a wrong invocation stays an error on standard error.
# Usage: help_test.sh SCRIPTS_DIR SCRATCH_DIR
set -euo pipefail
scripts=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
unset MARIADB_SANDBOX_DIR GALERA_SANDBOX_DIR
failures=0

# expect STATUS STDOUT_PATTERN STDERR_PATTERN COMMAND...: an empty pattern wants an empty stream.
expect() {
  local want_status=$1 out_pattern=$2 err_pattern=$3 status=0
  shift 3
  "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  if [ "$status" != "$want_status" ] || ! matches "$scratch/out" "$out_pattern" ||
    ! matches "$scratch/err" "$err_pattern"; then
    echo "FAIL: $* -> status $status (want $want_status)"
    echo "  stdout: $(head -c 300 "$scratch/out")"
    echo "  stderr: $(head -c 300 "$scratch/err")"
    failures=$((failures + 1))
  fi
}
matches() {
  if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -q -- "$2" "$1"; fi
}

# Every script, run from a copy of the tracked files: help and a mistyped option must neither build
# nor start nor write anything there. (The time limit only ends a script that, wrongly, went to work.)
source_root=$(cd "$scripts/.." && pwd)
copy=$scratch/repo
mkdir -p "$copy"
(cd "$source_root" && git ls-files -z | xargs -0 cp --parents -t "$copy")
snapshot() { (cd "$copy" && find . -path ./build -prune -o -type f -print0 | sort -z | xargs -0 sha1sum); }
snapshot >"$scratch/before"
checked=0
for script in "$copy"/scripts/*; do
  [ -f "$script" ] && [ -x "$script" ] || continue
  name=${script##*/}
  for option in --help -h; do
    expect 0 "scripts/$name" '' timeout 60 "$script" "$option"
  done
  expect 64 '' "$name: unknown option --no-such-option" timeout 60 "$script" --no-such-option
  checked=$((checked + 1))
done
if [ -e "$copy/build" ]; then
  echo "FAIL: a build folder was made: $(ls "$copy/build")"
  failures=$((failures + 1))
fi
snapshot >"$scratch/after"
if ! diff -u "$scratch/before" "$scratch/after"; then
  echo "FAIL: files changed (above)"
  failures=$((failures + 1))
fi
[ "$checked" -ge 15 ] || { echo "FAIL: only $checked scripts found in $copy/scripts"; failures=$((failures + 1)); }

# What each usage says, and refusals that come before anything is started or built.
expect 0 'MARIADB_SANDBOX_DIR=<state dir> scripts/mariadb-sandbox start|stop|env' '' \
  "$scripts/mariadb-sandbox" --help
expect 0 'GALERA_SANDBOX_DIR=<state dir> scripts/galera-sandbox start \[NODES\]' '' \
  "$scripts/galera-sandbox" --help
expect 0 'scripts/demo --cli ' '' "$scripts/demo" --help
expect 0 'scripts/fault-campaign \[--rounds N\]' '' "$scripts/fault-campaign" --help
expect 1 '' 'set MARIADB_SANDBOX_DIR' "$scripts/mariadb-sandbox" start
expect 1 '' 'set GALERA_SANDBOX_DIR' "$scripts/galera-sandbox" start
expect 64 '' 'usage: scripts/demo' "$scripts/demo" stray-argument
expect 64 '' 'fault-campaign: --rounds takes a number' "$scripts/fault-campaign" --rounds many

[ "$failures" = 0 ]
