#!/usr/bin/env bash
# `mariadb-sandbox start` says on standard error where its server listens, matching what `env`
# exports, and keeps standard output empty for callers that read it.
# Usage: sandbox_start_test.sh SCRIPTS_DIR SCRATCH_DIR
set -euo pipefail
scripts=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
export MARIADB_SANDBOX_DIR=$scratch/sandbox
trap '"$scripts/mariadb-sandbox" stop' EXIT

"$scripts/mariadb-sandbox" start >"$scratch/out" 2>"$scratch/err"
eval "$("$scripts/mariadb-sandbox" env)"
want="mariadb-sandbox: listening on 127.0.0.1:$MARIADB_SANDBOX_PORT and socket $MARIADB_SANDBOX_SOCKET"
status=0
[ ! -s "$scratch/out" ] || { echo "FAIL: start wrote to standard output: $(<"$scratch/out")"; status=1; }
[ "$(<"$scratch/err")" = "$want" ] || { echo "FAIL: start said \"$(<"$scratch/err")\", want \"$want\""; status=1; }
exit "$status"
