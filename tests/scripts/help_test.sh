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

for option in --help -h; do
  expect 0 'MARIADB_SANDBOX_DIR=<state dir> scripts/mariadb-sandbox start|stop|env' '' \
    "$scripts/mariadb-sandbox" "$option"
  expect 0 'GALERA_SANDBOX_DIR=<state dir> scripts/galera-sandbox start \[NODES\]' '' \
    "$scripts/galera-sandbox" "$option"
  expect 0 'scripts/demo --cli ' '' "$scripts/demo" "$option"
  expect 0 'scripts/fault-campaign \[--rounds N\]' '' "$scripts/fault-campaign" "$option"
done
# Refused before anything is started or built.
expect 1 '' 'set MARIADB_SANDBOX_DIR' "$scripts/mariadb-sandbox" start
expect 1 '' 'set GALERA_SANDBOX_DIR' "$scripts/galera-sandbox" start
expect 2 '' 'usage: scripts/demo' "$scripts/demo" --no-such-option
expect 64 '' 'fault-campaign: unknown option --no-such-option' "$scripts/fault-campaign" --no-such-option
expect 64 '' 'fault-campaign: --rounds takes a number' "$scripts/fault-campaign" --rounds many

[ "$failures" = 0 ]
