# Shared parts of scripts/mariadb-sandbox and scripts/galera-sandbox; sourced, not run.
# The sourcing script defines die() and sets repo_root and sandbox_name (its own file name) first.

readonly schema_file="$repo_root/converter/settings/schema.sql"
readonly driver_name="MySQL ODBC 3.51 Driver"
readonly sandbox_user=varnel
readonly sandbox_database=varnel

mariadbd_bin=$(command -v mariadbd || true)
[ -n "$mariadbd_bin" ] || mariadbd_bin=/usr/sbin/mariadbd
[ -x "$mariadbd_bin" ] || die "mariadbd not found (install mariadb-server-core)"

# A state directory is marked as the sandbox's own by this file when the script makes it (or takes
# it over empty). Start writes and deletes in the directory and stop removes it whole, so both
# refuse one that holds files but no mark: a mistyped state directory must never lose its files.
# Each script has a mark of its own, as the one cannot end the other's servers.
readonly marker_name=.$sandbox_name

# True when state directory `dir` bears the mark of this script.
made_by_sandbox() {
  local marker=$1/$marker_name
  [ -f "$marker" ] && [ ! -L "$marker" ]
}

# Makes state directory `dir` (private to the user) and marks it; a directory that exists must
# bear the mark already or be empty. Call before anything is written to or removed from `dir`.
claim_state_dir() {
  local dir=$1
  if [ -e "$dir" ] && ! made_by_sandbox "$dir"; then
    [ -d "$dir" ] && [ -z "$(ls -A "$dir")" ] ||
      die "$dir is not a $sandbox_name state directory; choose a new or empty one"
  fi
  mkdir -p "$dir"
  chmod 700 "$dir"
  made_by_sandbox "$dir" || : >"$dir/$marker_name"
}

# Dies unless state directory `dir` bears the mark, before anything in it is removed.
require_own_state_dir() {
  made_by_sandbox "$1" || die "$1 is not a $sandbox_name state directory: left alone"
}

# True while `pid` is a live process (a zombie awaiting its reaper counts as ended).
process_alive() {
  [ -r "/proc/$1/stat" ] || return 1
  local stat
  stat=$(<"/proc/$1/stat") || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Ends process `pid`: SIGTERM, then SIGKILL if it outlives the grace period of 30 seconds.
end_process() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 600); do
    process_alive "$pid" || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  while process_alive "$pid"; do sleep 0.05; done
}

# True when the pid file `pid_file` names a live mariadbd serving data directory `data_dir`.
mariadbd_running() {
  local pid_file=$1 data_dir=$2 pid
  [ -s "$pid_file" ] || return 1
  pid=$(<"$pid_file")
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -- "--datadir=$data_dir"
}

driver_library() {
  local lib
  # The host's own architecture: the 32-bit driver may be installed beside it.
  lib=$(dpkg -L "odbc-mariadb:$(dpkg --print-architecture)" 2>/dev/null | grep -m1 '/libmaodbc\.so$' || true)
  [ -n "$lib" ] || lib=$(find /usr/lib /usr/local/lib -name libmaodbc.so -print -quit 2>/dev/null || true)
  [ -n "$lib" ] || die "libmaodbc.so not found (install odbc-mariadb)"
  echo "$lib"
}

# Registers the ODBC driver under the converter's driver name in `dir`/odbcinst.ini (use it
# through ODBCSYSINI=`dir`).
write_driver_registration() {
  printf '[%s]\nDescription=MariaDB Connector/ODBC\nDriver=%s\n' \
    "$driver_name" "$(driver_library)" >"$1/odbcinst.ini"
  : >"$1/odbc.ini"
}

port_in_use() {
  ss -Htln "sport = :$1" | grep -q .
}

# A free loopback port that is none of the ports given as arguments.
# The ports lie below the kernel's range of ephemeral ports: a node restarted on its previous port
# would otherwise find it taken by some client connection's local end, given out meanwhile.
free_port() {
  local port low=32768
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$low" -gt 12000 ] 2>/dev/null || low=32768
  for _ in $(seq 200); do
    port=$((10000 + RANDOM % (low - 10000)))
    case " $* " in *" $port "*) continue ;; esac
    port_in_use "$port" || { echo "$port"; return; }
  done
  die "no free loopback port found"
}

# Unix socket paths are limited to 107 bytes; a deep directory gets a short one in /tmp.
socket_path() {
  local candidate=$1/mariadbd.sock
  if [ ${#candidate} -le 100 ]; then
    echo "$candidate"
  else
    echo "$(mktemp -d /tmp/mariadb-sandbox.XXXXXX)/mariadbd.sock"
  fi
}

# Removes the short socket folder that socket_path may have made for `socket`.
remove_socket_folder() {
  case "$1" in /tmp/mariadb-sandbox.*/mariadbd.sock) rm -rf "$(dirname "$1")" ;; esac
}

# The tmpdir of the server on data directory `data_dir` (made if missing): "tmp" beside it.
private_tmpdir() {
  local tmp_dir
  tmp_dir=$(dirname "$1")/tmp
  mkdir -p "$tmp_dir"
  echo "$tmp_dir"
}

random_password() {
  od -An -N12 -tx1 /dev/urandom | tr -d ' \n'
}

# Creates data directory `data_dir` holding the system tables, the sandbox database with an empty
# furniture_template and the sandbox user with password `password`; `log` receives the output.
# A server starting up deletes every temporary table file ("#sql*") in its tmpdir, so each
# server, bootstrap included, gets a tmpdir of its own beside its data: in a shared /tmp one
# server's start would delete the tables of another one's bootstrap.
bootstrap_data() {
  local data_dir=$1 log=$2 password=$3
  local tmp_dir
  tmp_dir=$(private_tmpdir "$data_dir")
  rm -rf "$data_dir"
  mkdir -p "$data_dir"
  # Users can be created in bootstrap mode only after FLUSH PRIVILEGES has loaded the grant
  # tables, so our own SQL begins with it. The default passwordless root accounts go: the sandbox
  # user is the only account. It gets every privilege so that tests can make scratch databases;
  # it can log in only over loopback or the socket.
  {
    echo "CREATE DATABASE IF NOT EXISTS mysql;"
    echo "USE mysql;"
    cat /usr/share/mysql/mysql_system_tables.sql /usr/share/mysql/mysql_system_tables_data.sql
    cat <<SQL
FLUSH PRIVILEGES;
DELETE FROM mysql.global_priv WHERE User = 'root';
DELETE FROM mysql.proxies_priv WHERE User = 'root';
FLUSH PRIVILEGES;
CREATE DATABASE \`$sandbox_database\` CHARACTER SET utf8mb4;
CREATE USER '$sandbox_user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$sandbox_user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$sandbox_user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$sandbox_user'@'localhost' WITH GRANT OPTION;
USE \`$sandbox_database\`;
SQL
    cat "$schema_file"
  } | "$mariadbd_bin" --no-defaults --user="$(id -un)" --bootstrap --datadir="$data_dir" \
      --tmpdir="$tmp_dir" \
      --log-warnings=0 --enforce-storage-engine="" --max_allowed_packet=8M \
      --innodb-log-file-size=8M --innodb-buffer-pool-size=32M >"$log" 2>&1 ||
    { cat "$log" >&2; die "bootstrap failed (log: $log)"; }
}

# Waits until mariadbd `pid` writes "ready for connections" to `log` past byte `offset` (only this
# start's part of the log counts: an earlier start on the same data was ready too). Returns 1 if
# the server ended first or, when `seconds` is given, was not ready by then (it is then killed).
await_ready() {
  local pid=$1 log=$2 offset=$3 seconds=${4:-} started=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    tail -c +"$((offset + 1))" "$log" 2>/dev/null | grep -q "ready for connections" && return 0
    if [ -n "$seconds" ] && [ $((SECONDS - started)) -ge "$seconds" ]; then
      echo "sandbox: the server (process $pid) was not ready after ${seconds}s; it is ended" >&2
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || true
  return 1
}
