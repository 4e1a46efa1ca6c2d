# Shared parts of scripts/bench-converter, scripts/bench-converter-scale and
# scripts/bench-converter-sync; sourced, not run.
# The sourcing script sets repo_root and bench_name (its own file name) and runs under
# `set -euo pipefail`. Every contender works on the tree $work/buy_furni and must account for
# exactly $items items, which the sourcing script sets before each measurement.

build_dir=${BUILD_DIR:-$repo_root/build/default}
bin=$build_dir/bench/convert
columns="cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack"
proxy_pids=()

# Dies with <message> on standard error.
bench_die() {
  echo "$bench_name: $*" >&2
  exit 1
}

# Installs what is missing and builds the benchmark programs, and <targets...> besides.
bench_build() {
  "$repo_root/scripts/install-deps"
  [ -f "$build_dir/CMakeCache.txt" ] || cmake --preset default -B "$build_dir" -S "$repo_root" >/dev/null
  cmake --build "$build_dir" --target varnel_bench_generate_items varnel_bench_convert_run \
    varnel_bench_convert_limit varnel_bench_read_tree varnel_bench_delay_proxy "$@" >/dev/null
}

# Ends the proxies and the sandbox and removes the work folder. A sourcing script that starts
# more defines bench_cleanup_more, which runs first.
bench_cleanup() {
  if declare -F bench_cleanup_more >/dev/null; then bench_cleanup_more || true; fi
  for pid in "${proxy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${proxy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${MARIADB_SANDBOX_DIR:-}" ] && [ -d "$MARIADB_SANDBOX_DIR" ]; then
    "$repo_root/scripts/mariadb-sandbox" stop >/dev/null || true
  fi
  rm -rf "$work"
}

# Makes the work folder (cleaned up on exit, error or not).
bench_make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$bench_name.XXXXXX")
  export MARIADB_SANDBOX_DIR=$work/sandbox
  trap bench_cleanup EXIT
}

# Starts the private sandbox server; sets server_port and the client's password variable.
bench_start_server() {
  "$repo_root/scripts/mariadb-sandbox" start
  eval "$("$repo_root/scripts/mariadb-sandbox" env)"
  export MYSQL_PWD=$MARIADB_SANDBOX_PASSWORD  # the client's own way to take it, not the command line
  server_port=$MARIADB_SANDBOX_PORT
}

sql() {
  mariadb --no-defaults --socket="$MARIADB_SANDBOX_SOCKET" --user="$MARIADB_SANDBOX_USER" "$@"
}
# A fresh database holding an empty furniture_template.
fresh_database() {
  sql -e "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1 CHARACTER SET utf8mb4; USE $1;
          SOURCE $repo_root/converter/settings/schema.sql;"
}
# Sets the server's log flushing: 2 (about once a second) or 1 (at every commit, durable).
set_flush() {
  sql -e "SET GLOBAL innodb_flush_log_at_trx_commit = $1"
}
# field <name> <line>: the value of name=value in a result line
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
# check <what> <key that must equal the item count> <line>
check() {
  [ "$(field "$2" "$3")" = "$items" ] || bench_die "$1 gave $3, expected $2=$items"
}
# Starts a proxy to the server delaying each direction by <microseconds>; sets proxy_port.
start_proxy() {
  "$bin/varnel_bench_delay_proxy" "$server_port" "$1" >"$work/proxy.$1" &
  proxy_pids+=($!)
  for _ in $(seq 100); do
    proxy_port=$(field port "$(cat "$work/proxy.$1")")
    [ -n "$proxy_port" ] && return 0
    sleep 0.05
  done
  bench_die "the proxy did not start"
}
write_ini() {  # write_ini <port> <database>
  (umask 077 && printf '[SQL]\r\nserver=%s\r\nport=%s\r\ndatabase=%s\r\nusername=%s\r\npassword=%s\r\n' \
    "$MARIADB_SANDBOX_HOST" "$1" "$2" "$MARIADB_SANDBOX_USER" "$MARIADB_SANDBOX_PASSWORD" \
    >"$work/configuration.ini")
}
now() { date +%s.%N; }
# An awk function for the result lines of the benchmark programs: field(line, key) is the value of
# key=value in line, 0 when it has none.
awk_field='
    function field(line, key,    pairs, count, i, kv) {
      count = split(line, pairs, " ")
      for (i = 1; i <= count; i++) {
        split(pairs[i], kv, "=")
        if (kv[1] == key) return kv[2]
      }
      return 0
    }'
# The processor time (seconds, user and system) that the processes <pid...> have used so far;
# one that has ended counts 0.
process_cpu() {
  local ticks pid total=0
  ticks=$(getconf CLK_TCK)
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  awk -v t="$total" -v hz="$ticks" 'BEGIN { printf "%.2f\n", t / hz }'
}
# The processor time of the sandbox server and of the proxies so far: "<server> <proxies>".
helpers_cpu() {
  echo "$(process_cpu "$MARIADB_SANDBOX_PID") $(process_cpu "${proxy_pids[@]}")"
}
# helpers_cpu_since <server> <proxies> (as helpers_cpu gave them): what they used since then, as
# "server_cpu=<s> proxy_cpu=<s>".
helpers_cpu_since() {
  local now_cpu
  now_cpu=$(helpers_cpu)
  awk -v s0="$1" -v p0="$2" -v now_cpu="$now_cpu" \
    'BEGIN { split(now_cpu, n, " "); printf "server_cpu=%.2f proxy_cpu=%.2f\n", n[1] - s0, n[2] - p0 }'
}
best() { sort -g | head -n 1; }  # the least of the numbers on standard input

# The limit client at <port> into a fresh table: prints its seconds.
run_limit() {
  fresh_database bench_limit
  local line
  line=$(MARIADB_SANDBOX_PORT=$1 "$bin/varnel_bench_convert_limit" "$work/buy_furni" bench_limit)
  check "limit client" inserted "$line"
  field seconds "$line"
}
# The converter at <port> into a fresh table of database bench_convert: prints its seconds, adds
# its peak memory (KiB) as a line to $work/peak_kib and keeps its whole result line, with the
# breakdown of its time and the processor time of the server and the proxies meanwhile, in
# $work/converter_line.
run_converter() {
  fresh_database bench_convert
  write_ini "$1" bench_convert
  local line before
  before=$(helpers_cpu)
  line=$("$bin/varnel_bench_convert_run" "$work/buy_furni" "$work/configuration.ini")
  # shellcheck disable=SC2086  # two numbers
  line="$line $(helpers_cpu_since $before)"
  check "converter" added "$line"
  field peak_kib "$line" >>"$work/peak_kib"
  echo "$line" >"$work/converter_line"
  field seconds "$line"
}

# Prints where the converter's time went in each of the conditions named by <label=file...>, each
# file holding a result line of run_converter: seconds and share of the run's wall time per part,
# then the work on other threads and the calls to the server.
print_breakdown() {
  local labels=() lines=() pair
  for pair in "$@"; do
    labels+=("${pair%%=*}")
    lines+=("$(cat "${pair#*=}")")
  done
  local IFS='|'
  awk -v labels="${labels[*]}" -v lines="$(printf '%s\n' "${lines[@]}")" "$awk_field"'
    function value(c, key) { return field(line[c], key) }
    function header(title,    c) {
      printf "%-34s", title
      for (c = 1; c <= n; c++) printf " %17s", label[c]
      printf "\n"
    }
    function part(name, key,    c) {
      printf "%-34s", name
      for (c = 1; c <= n; c++)
        printf " %8.3f s %5.1f%%", value(c, key), 100 * value(c, key) / value(c, "wall")
      printf "\n"
    }
    function count(name, key,    c) {
      printf "%-34s", name
      for (c = 1; c <= n; c++) printf " %17d", value(c, key)
      printf "\n"
    }
    BEGIN {
      n = split(labels, label, "|")
      split(lines, line, "\n")
      printf "\nwhere the converter'"'"'s run spends its time (its quickest run, measured inside the run; share of its wall time)\n"
      header("")
      part("wall time inside the run", "wall")
      part("  listing, connecting, describing", "starting")
      part("  waiting for lookups", "wait_lookups")
      part("  waiting for rows (reading)", "wait_rows")
      part("  insert statements", "inserting")
      part("  commits", "committing")
      part("  anything else", "other")
      part("reading, summed over the threads", "reading")
      part("lookups, on the lookup thread", "looking_up")
      header("counts")
      count("  batches", "batches")
      count("  lookups", "lookups")
      count("  insert statements", "inserts")
      count("  commits", "commits")
      count("  round trips to the server", "round_trips")
      count("    statements executed", "executed")
      count("    statements prepared", "prepared")
      count("    commits and rollbacks", "ended")
      count("    autocommit switches", "autocommit")
    }'
}
# Prints, for the conditions named by <label=converter line file=load line file...>, the processor
# time of the converter's run, of the server and the proxies meanwhile, and what that time allows
# on this machine's cores, beside the bound (the warm read, whose line is $work/read_line.warm,
# and the load data). When the processes of a run use more time than the cores have within the
# bound, no overlap of reading and writing can bring the run under it.
print_cpu_budget() {
  local labels=() lines=() loads=() spec rest
  for spec in "$@"; do
    labels+=("${spec%%=*}")
    rest=${spec#*=}
    lines+=("$(cat "${rest%%=*}")")
    loads+=("$(cat "${rest#*=}")")
  done
  local IFS='|'
  awk -v labels="${labels[*]}" -v lines="${lines[*]}" -v loads="${loads[*]}" \
    -v read_line="$(cat "$work/read_line.warm")" -v cores="$(nproc)" "$awk_field"'
    function row(name, values,    c) {
      printf "%-44s", name
      for (c = 1; c <= n; c++) printf " %10s", values[c]
      printf "\n"
    }
    BEGIN {
      n = split(labels, label, "|")
      split(lines, line, "|")
      split(loads, load, "|")
      warm = field(read_line, "seconds")
      printf "\nprocessor time (user and system, seconds; %d cores give %d s a second)\n", cores, cores
      printf "the warm read: %.3f s, its process %.2f s\n", warm, field(read_line, "cpu")
      for (c = 1; c <= n; c++) {
        head[c] = label[c]
        conv[c] = sprintf("%.2f", field(line[c], "cpu"))
        server[c] = sprintf("%.2f", field(line[c], "server_cpu"))
        proxy[c] = sprintf("%.2f", field(line[c], "proxy_cpu"))
        all = field(line[c], "cpu") + field(line[c], "server_cpu") + field(line[c], "proxy_cpu")
        floor_[c] = sprintf("%.3f", all / cores)
        wall[c] = sprintf("%.3f", field(line[c], "seconds"))
        loadServer[c] = sprintf("%.2f", field(load[c], "server_cpu") + field(load[c], "proxy_cpu"))
        loadSeconds = field(load[c], "seconds")
        ratio[c] = sprintf("%.2f", all / cores / (warm + loadSeconds))
      }
      row("", head)
      row("the converter'"'"'s process", conv)
      row("the server meanwhile", server)
      row("the proxy meanwhile", proxy)
      row("all of them over the cores (least wall time)", floor_)
      row("the run'"'"'s wall time", wall)
      row("load data: server and proxy", loadServer)
      row("least wall time / (warm read + load data)", ratio)
    }'
}

# Writes the rows of bench_convert's table, as a converter run left them, to $work/rows.tsv for
# run_load.
export_rows() {
  rm -f "$work/rows.tsv"
  sql bench_convert -e "SELECT $columns FROM furniture_template ORDER BY id INTO OUTFILE '$work/rows.tsv'"
}
# One LOAD DATA LOCAL INFILE of the exported rows at <port> into a fresh table: prints its seconds
# and keeps them, with the processor time of the server and the proxies meanwhile, in
# $work/load_line.
run_load() {
  fresh_database bench_load
  local start end before seconds
  before=$(helpers_cpu)
  start=$(now)
  mariadb --no-defaults --local-infile=1 --protocol=tcp --host=127.0.0.1 --port="$1" \
    --user="$MARIADB_SANDBOX_USER" bench_load \
    -e "LOAD DATA LOCAL INFILE '$work/rows.tsv' INTO TABLE furniture_template ($columns)"
  end=$(now)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }')
  # shellcheck disable=SC2086  # two numbers
  echo "seconds=$seconds $(helpers_cpu_since $before)" >"$work/load_line"
  [ "$(sql -N bench_load -e 'SELECT COUNT(*) FROM furniture_template')" = "$items" ] ||
    bench_die "load data did not load $items rows"
  echo "$seconds"
}
# Every item of the tree read with the converter's read-ahead: prints its seconds and keeps its
# whole result line, with its processor time, in $work/read_line.
read_tree() {
  local line
  line=$("$bin/varnel_bench_read_tree" "$work/buy_furni")
  check "tree read" items "$line"
  echo "$line" >"$work/read_line"
  field seconds "$line"
}
# quickest_of_three <line file> <command...>: runs the command, which prints its seconds and
# keeps its result line in $work/<line file>, three times; prints the least seconds and leaves the
# quickest run's line in $work/<line file>. On a shared machine single runs vary more than the
# differences measured, and the quickest run is the one least disturbed.
quickest_of_three() {
  local kept=$1 seconds best=""
  shift
  for _ in 1 2 3; do
    seconds=$("$@")
    if [ -z "$best" ] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best=$seconds
      cp "$work/$kept" "$work/$kept.best"
    fi
  done
  mv "$work/$kept.best" "$work/$kept"
  echo "$best"
}
# read_tree three times: prints the quickest one's seconds and keeps its line in $work/read_line.
read_tree_best() { quickest_of_three read_line read_tree; }
