#!/usr/bin/env bash
# Surveys a generated configuration database of N users on one server end to
# end with quorlen (log written in full) and sets it beside two baselines
# running the same users query: the database's own shell exporting it as CSV
# (sqlite3, psql's \copy) and the floor, bench/survey_floor.cc, which
# connects with the same connection text through the same ODBC driver, reads
# every column of every row and does nothing else.
#
#   bench/survey_bench.sh [users ...] [sqlite|pg|tds|both|all]
#
# "both" is SQLite and PostgreSQL; "all" adds the production shape: FreeTDS
# (registered as "SQL Server") to the TDS test peer on loopback, serving the
# SQLite database, once per reply delay in QUORLEN_BENCH_TDS_DELAYS
# (milliseconds before each reply, default "0 1"; cases tds<delay>-<users>).
# For these the shell's export is sqlite3's of the same file, and the round
# trips each program's users query took are counted from the peer's record.
#
# Several sizes ("100000 1000000") are all measured in the same rounds, and
# the time at the largest over that at the smallest is printed per program.
#
# Prints per database, side by side: wall time and peak memory
# (bench/run_timer) of each, the ratios quorlen/floor and quorlen/shell, the
# difference in peak memory between quorlen and the floor, and quorlen's own
# split of its time (QUORLEN_TIMINGS=1: connect, execute, rows, and the final
# log drain measured around StopLogger) beside the floor's (connect, execute,
# fetch, close), so that the driver's share of a run can be told from
# quorlen's own. The machine's load is printed before and after.
#
# QUORLEN_BENCH_RUNS=n runs each program n times, the three in turn, and
# keeps each one's fastest run (peak memory: the largest seen). QUORLEN_BENCH_COMPARE=<quorlen binary>
# also surveys with that build in every round, after quorlen, prints its
# fastest time and its ratio to the floor beside quorlen's, and compares the
# reports and logs byte for byte, times and thread ids aside. QUORLEN_BENCH_PG_FETCH="100 1000 10000"
# also times the floor on each PostgreSQL case with psqlodbc's declare-fetch
# size set to each value (the size quorlen uses is FixedAttributes' in
# port/ado/connection_string.cc). QUORLEN_BENCH_PERF=1 adds a perf profile
# of quorlen. QUORLEN_BENCH_CALLGRIND=1 also runs the floor, quorlen and the
# other build once per case under valgrind's callgrind after the timed rounds
# and prints the instructions each executed (all threads): a count that the
# machine's load does not move, for changes too small to tell by the clock.
# QUORLEN_BENCH_HAND_OFF=1 also times, in every round, the floor handing its
# rows to a second thread that reads them (QUORLEN_FLOOR_HAND_OFF=1 in
# bench/survey_floor.cc): what passing the rows to another processor costs
# the reading thread on the machine, beside quorlen, which does the same.
# QUORLEN_BENCH_KEEP=1 keeps the generated databases and outputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# One size or several ("100000 1000000" or "100000,1000000").
IFS=', ' read -r -a counts <<<"${1:-100000}"
which_db=${2:-both}
runs=${QUORLEN_BENCH_RUNS:-1}
pg_port=${QUORLEN_BENCH_PG_PORT:-54431}
build=${QUORLEN_BENCH_BUILD:-$root/build-bench}
work=$(mktemp -d /tmp/quorlen-bench.XXXXXX)
chmod 755 "$work"

cleanup() {
  if [ "${QUORLEN_BENCH_KEEP:-0}" = 1 ]; then
    # The cluster script's stop also deletes the cluster: stop the server
    # alone, so that `pg_cluster.sh start` can bring the data back.
    if [ -f "$work/pg/data/postmaster.pid" ]; then
      runuser -u postgres -- "${QUORLEN_PG_BIN:-/usr/lib/postgresql/15/bin}/pg_ctl" -D "$work/pg/data" -m fast -w stop \
        >/dev/null 2>&1 || true
    fi
    echo "kept: $work"
  else
    if [ -d "$work/pg" ]; then bash "$root/scripts/pg_cluster.sh" stop "$work/pg" "$pg_port" >/dev/null 2>&1 || true; fi
    rm -rf "$work"
  fi
}
trap cleanup EXIT

echo "== building quorlen and the floor (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLEN_TESTS=OFF -DQUORLEN_BENCH=ON -DQUORLEN_SANITIZE= \
  >/dev/null
cmake --build "$build" -j2 --target quorlen survey_floor run_timer >/dev/null
bash "$root/scripts/odbc_env.sh" "$work/odbc" >/dev/null
# The users query exactly as the survey sends it for server 1 of an Exchange
# configuration.
users_query() {
  cat <<'SQL'
select tusers.Id,tusers.ServerConfigId,tusers.DisplayName,tusers.UserAccount,tusers.AppsVer,tusers.PlatformVer,tusers.ModuleData,tbackups.PatchData from (select * from (select UserConfig.Id,UserConfig.ServerConfigId,UserConfig.DisplayName,UserConfig.MailboxSMTPAddr as UserAccount,SyncDeviceMgmtSummary.AppsVer,SyncDeviceMgmtSummary.PlatformVer from UserConfig left outer join SyncDeviceMgmtSummary on UserConfig.Id = SyncDeviceMgmtSummary.UserConfigId where UserConfig.ServerConfigId = 1 and SyncDeviceMgmtSummary.AppsVer like '4.2.2%') t1 left outer join ( select SyncDeviceMgmt.UserConfigId, SyncDeviceMgmt.Data as ModuleData from SyncDeviceMgmt where TableId = 1 AND data like '%net_qel_ov_calendar_ota_patcher%') t2 on t1.Id = t2.UserConfigId) tusers left outer join ( select SyncBackupRestore.UserConfigId,SyncBackupRestore.Data as PatchData from SyncBackupRestore where Databasename = 'Calendar DB Patch') tbackups on tusers.Id = tbackups.UserConfigId order by tusers.DisplayName
SQL
}

# Status mix by user id modulo 100, roughly as found on a live server:
#   0-59 applied, 60-69 not required, 70-84 awaiting (module, no record),
#   85-89 helper not installed, 90-96 error code, 97-98 undecodable record,
#   99 on another applications version (not surveyed).
# $1 wraps a hex text into the dialect's byte literal.
data_sql() {
  local blob=$1 n=$users
  local applied noreq err bad
  applied=$($blob 070001342E322E322E310400020100000004000400000000040006C8000000)
  noreq=$($blob 070001342E322E322E3104000202000000)
  err=$($blob 070001342E322E322E31040002030000000400042C0100000400050A000000040006F4010000)
  bad=$($blob 070001342E322E322E3104000701000000)
  cat <<SQL
INSERT INTO ServerConfig (Id, ServiceName, MailStoreType, ORVVersion) VALUES (1, 'Bench1', 'Exchange', '4.2.2.1');
INSERT INTO ServerConfig (Id, ServiceName, MailStoreType, ORVVersion) VALUES (2, 'Bench2', 'Exchange', '4.2.2.1');
INSERT INTO UserConfig (Id, ServerConfigId, DisplayName, Username, MailboxSMTPAddr)
  SELECT i, 1, 'Surname' || (i % 9973) || ', Given ' || i, 'user' || i, 'user' || i || '@bench.example' FROM ids;
INSERT INTO SyncDeviceMgmtSummary (UserConfigId, AppsVer, PlatformVer)
  SELECT i, CASE WHEN i % 100 = 99 THEN '4.1.9.0' ELSE '4.2.2.1' END, '5.1' FROM ids;
INSERT INTO SyncDeviceMgmt (UserConfigId, TableId, Data)
  SELECT i, 1, '<t1>net_qel_ov_calendar_ota_patcher</t1><t2>1</t2><t3>1.0.7</t3><t4>ok</t4>' FROM ids
  WHERE i % 100 < 85 OR i % 100 >= 90;
INSERT INTO SyncDeviceMgmt (UserConfigId, TableId, Data)
  SELECT i, 2, 'other module ' || i FROM ids WHERE i % 10 = 0;
INSERT INTO SyncBackupRestore (UserConfigId, DatabaseName, Data)
  SELECT i, 'Calendar DB Patch', CASE WHEN i % 100 < 60 THEN $applied WHEN i % 100 < 70 THEN $noreq
                                      WHEN i % 100 < 97 THEN $err ELSE $bad END FROM ids
  WHERE i % 100 < 70 OR (i % 100 >= 90 AND i % 100 < 99);
CREATE INDEX SyncDeviceMgmtSummary_User ON SyncDeviceMgmtSummary (UserConfigId);
CREATE INDEX SyncDeviceMgmt_User ON SyncDeviceMgmt (UserConfigId);
CREATE INDEX SyncBackupRestore_User ON SyncBackupRestore (UserConfigId);
CREATE INDEX UserConfig_Server ON UserConfig (ServerConfigId);
SQL
}

sqlite_blob() { echo "X'$1'"; }
pg_blob() { echo "decode('$1','hex')"; }

field() { grep -F "$2" "$1" | sed 's/.*: //'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }'; }  # a / b, 0 when b is 0
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }                # true when a < b
seconds() {  # "m:ss.ss" or "h:mm:ss" -> seconds
  awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$1"
}

# Runs "$@" once under bench/run_timer (GNU time's -v report, its wall clock
# to the microsecond) in directory $2 (- for none) and
# keeps, per name $1, the fastest wall time (best_wall[$1], its stderr in
# best-err-$1.txt, its processor time, user and system, in best_cpu[$1]), the
# slowest (worst_wall[$1]) and the largest peak memory (peak_kb[$1]).
declare -A best_wall best_cpu worst_wall peak_kb
measure() {
  local name=$1 dir=$2
  shift 2
  [ "$dir" = - ] || { rm -rf "$dir"; mkdir -p "$dir"; }
  # What the runs before wrote goes to disk first, so that its write-back
  # does not fall on this run (a report's final sync waits for it).
  sync
  (if [ "$dir" != - ]; then cd "$dir"; fi
   "$build/bench/run_timer" "$work/time-$name" "$@" >"$work/out-$name.txt" 2>"$work/err-$name.txt")
  local wall kb
  wall=$(seconds "$(field "$work/time-$name" "Elapsed (wall clock)")")
  kb=$(field "$work/time-$name" "Maximum resident set size")
  if [ -z "${best_wall[$name]:-}" ] || less "$wall" "${best_wall[$name]}"; then
    best_wall[$name]=$wall
    best_cpu[$name]=$(awk -v u="$(field "$work/time-$name" "User time (seconds)")" \
      -v s="$(field "$work/time-$name" "System time (seconds)")" 'BEGIN { print u + s }')
    cp "$work/err-$name.txt" "$work/best-err-$name.txt"
  fi
  if [ -z "${worst_wall[$name]:-}" ] || less "${worst_wall[$name]}" "$wall"; then
    worst_wall[$name]=$wall
  fi
  if [ "$kb" -gt "${peak_kb[$name]:-0}" ]; then peak_kb[$name]=$kb; fi
}

# A log with times, dates in file names and thread ids masked, and in the
# environment report the values that belong to one process or moment (its
# program file, id, start time, memory figures, the machine's process list).
masked_log() {
  sed -E -e 's/^\[([0-9]{5})\] \([0-9/ :.]+\):\{0x[0-9A-F]+\}/[\1] (time):{thread}/' \
    -e 's/_[0-9]{8}_[0-9]{4}_/_date_/g' -e 's/THREADID=0x[0-9A-F]+/THREADID=id/' \
    -e '/\[ENV\] /{s/Current Process: .*/Current Process: (program)/; s/[0-9]+/#/g}' \
    -e '/\[ENV\] Running Process: /d' "$1"
}

summary=()
floor_split=()
trips=()
compared=()
handoff=()
scaling=()
cases=()
declare -A case_sysini case_conn case_shell case_args case_record

# Registers one database of one size: $1 the case's name, $2 its ODBC
# system directory, $3 the floor's connection text (the one quorlen builds
# for its options), $4 the shell's export command, the rest quorlen's options.
add_case() {
  local name=$1
  cases+=("$name")
  case_sysini[$name]=$2
  case_conn[$name]=$3
  case_shell[$name]=$4
  shift 4
  case_args[$name]="$*"
}

# Round trips of the users query in the last run of program $2 on case $1,
# from the peer's record (cases with a peer only): the request that sent the
# query and every cursor fetch after it. Keeps the largest count seen.
declare -A round_trips
count_trips() {
  local name=$1 program=$2 record=${case_record[$1]:-}
  [ -n "$record" ] || return 0
  local n
  n=$(/usr/bin/python3 - "$record" "${record_seen[$name]:-0}" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()[int(sys.argv[2]):]
count, conn = 0, None
for line in lines:
    event = json.loads(line)
    if conn is None:
        if "tusers" in event.get("sql", "") and event["ev"] in ("batch", "rpc"):
            conn, count = event["conn"], 1
    elif event.get("conn") == conn and event["ev"] == "rpc" and event.get("proc") in ("sp_cursorfetch", "sp_cursor"):
        count += 1
    elif event.get("conn") == conn and event["ev"] in ("batch", "rpc", "tm"):
        break
print(count)
PY
)
  record_seen[$name]=$(wc -l <"$record")
  if [ "$n" -gt "${round_trips[$name-$program]:-0}" ]; then round_trips[$name-$program]=$n; fi
}
declare -A record_seen

# One turn of a case: the shell's export, the floor, quorlen.
measure_case() {
  local name=$1
  local -a args
  read -r -a args <<<"${case_args[$name]}"
  measure "$name-shell" - sh -c "${case_shell[$name]}"
  measure "$name-floor" - env ODBCSYSINI="${case_sysini[$name]}" PGPORT="$pg_port" \
    FREETDSCONF="$work/odbc/tds/freetds.conf" "$build/bench/survey_floor" "${case_conn[$name]}" "$work/query.sql"
  count_trips "$name" floor
  if [ "${QUORLEN_BENCH_HAND_OFF:-0}" = 1 ]; then
    measure "$name-handoff" - env ODBCSYSINI="${case_sysini[$name]}" PGPORT="$pg_port" \
      FREETDSCONF="$work/odbc/tds/freetds.conf" QUORLEN_FLOOR_HAND_OFF=1 "$build/bench/survey_floor" \
      "${case_conn[$name]}" "$work/query.sql"
  fi
  # Each build keeps its settings in a store of its own, as where one build
  # is installed: in a shared one, each would register the event source
  # under its own path again at every run, a write and a sync that an
  # installed program makes once.
  measure "$name-quorlen" "$work/out-$name" env ODBCSYSINI="${case_sysini[$name]}" PGPORT="$pg_port" \
    FREETDSCONF="$work/odbc/tds/freetds.conf" QUORLEN_REGISTRY="$work/settings-quorlen.db" QUORLEN_TIMINGS=1 \
    "$build/quorlen" "${args[@]}"
  count_trips "$name" quorlen
  if [ -n "${QUORLEN_BENCH_COMPARE:-}" ]; then
    measure "$name-compare" "$work/old-$name" env ODBCSYSINI="${case_sysini[$name]}" PGPORT="$pg_port" \
      FREETDSCONF="$work/odbc/tds/freetds.conf" QUORLEN_REGISTRY="$work/settings-compare.db" QUORLEN_TIMINGS=1 \
      "$QUORLEN_BENCH_COMPARE" "${args[@]}"
    count_trips "$name" compare
  fi
}

report_case() {
  local name=$1 odbcsysini=${case_sysini[$1]}
  local out=$work/out-$name
  local -a quorlen_args
  read -r -a quorlen_args <<<"${case_args[$name]}"
  local shell_wall=${best_wall[$name-shell]} shell_kb=${peak_kb[$name-shell]}
  local floor_wall=${best_wall[$name-floor]} floor_kb=${peak_kb[$name-floor]}
  local q_wall=${best_wall[$name-quorlen]} q_kb=${peak_kb[$name-quorlen]}
  local rows floor_rows
  rows=$(($(wc -l <"$work/export-$name.csv") - 1))
  floor_rows=$(sed -n 's/ rows.*//p' "$work/out-$name-floor.txt")
  local report log timings
  report=$(ls "$out"/Quorlen_BENCH1_*.csv)
  log=$(ls "$out"/Quorlen_Log_*.txt)
  timings=$(sed -n 's/^timings: //p' "$work/best-err-$name-quorlen.txt")
  floor_split+=("$(printf "%-14s %s" "$name" "$(sed -n 's/^timings: //p' "$work/best-err-$name-floor.txt")")")
  if [ "${QUORLEN_BENCH_HAND_OFF:-0}" = 1 ]; then
    handoff+=("$(printf "%-14s %7.2f %7.2f %6.2f %7.2f %6.2f   %s" "$name" "$floor_wall" \
      "${best_wall[$name-handoff]}" "$(ratio "${best_wall[$name-handoff]}" "$floor_wall")" "$q_wall" \
      "$(ratio "$q_wall" "${best_wall[$name-handoff]}")" \
      "$(sed -n 's/^timings: .*\(fetch [0-9.]* s\).*/\1/p' "$work/best-err-$name-handoff.txt")")")
  fi

  echo "-- $name"
  echo "   rows: shell $rows, floor $floor_rows, report $(($(wc -l <"$report") - 1)); log $(du -h "$log" | cut -f1)," \
    "$(wc -l <"$log") lines"
  if [ -n "${case_record[$name]:-}" ]; then
    trips+=("$(printf "%-14s floor %6s   quorlen %6s%s" "$name" "${round_trips[$name-floor]:-?}" \
      "${round_trips[$name-quorlen]:-?}" \
      "${QUORLEN_BENCH_COMPARE:+$(printf "   other build %6s" "${round_trips[$name-compare]:-?}")}")")
  fi
  summary+=("$(printf "%-14s %7.2f %7.2f %7.2f %6.2f %6.2f   %6d %6d %6d %6d   %s" "$name" "$shell_wall" \
    "$floor_wall" "$q_wall" "$(ratio "$q_wall" "$floor_wall")" \
    "$(ratio "$q_wall" "$shell_wall")" "$((shell_kb / 1024))" \
    "$((floor_kb / 1024))" "$((q_kb / 1024))" "$(((q_kb - floor_kb) / 1024))" "$timings")")

  if [ -n "${QUORLEN_BENCH_COMPARE:-}" ]; then
    # The other build's output is that of its last timed run.
    local old=$work/old-$name
    local c_wall=${best_wall[$name-compare]}
    compared+=("$(printf "%-14s %7.2f %7.2f %6.2f %7.2f %6.2f   %6d   %5.2f-%-5.2f cpu %5.2f   %5.2f-%-5.2f cpu %5.2f   %5.2f" \
      "$name" "$floor_wall" "$c_wall" \
      "$(ratio "$c_wall" "$floor_wall")" "$q_wall" \
      "$(ratio "$q_wall" "$floor_wall")" \
      "$((peak_kb[$name-compare] / 1024))" "$c_wall" "${worst_wall[$name-compare]}" "${best_cpu[$name-compare]}" \
      "$q_wall" "${worst_wall[$name-quorlen]}" "${best_cpu[$name-quorlen]}" "$(ratio "$c_wall" "$q_wall")")")
    if cmp -s "$report" "$old"/Quorlen_BENCH1_*.csv; then echo "   report: byte for byte as the other build's"
    else echo "   report: DIFFERS from the other build's"; fi
    if diff <(masked_log "$log") <(masked_log "$old"/Quorlen_Log_*.txt) >"$work/log-diff-$name.txt"; then
      echo "   log: byte for byte as the other build's (times and thread ids aside)"
    else
      echo "   log: differs from the other build's in $(grep -c '^[<>]' "$work/log-diff-$name.txt") lines:"
      head -6 "$work/log-diff-$name.txt" | sed 's/^/     /'
    fi
    rm -rf "$old"
  fi

  if [ "${QUORLEN_BENCH_PERF:-0}" = 1 ] && command -v perf >/dev/null 2>&1; then
    rm -rf "$out"/*
    if (cd "$out" && env ODBCSYSINI="$odbcsysini" PGPORT="$pg_port" QUORLEN_REGISTRY="$work/settings-quorlen.db" perf record -q -F 499 -g -o "$work/perf-$name.data" \
          "$build/quorlen" "${quorlen_args[@]}" >/dev/null 2>&1); then
      echo "   hottest functions (perf, all threads):"
      perf report -i "$work/perf-$name.data" --no-children --sort dso,sym --stdio -g none 2>/dev/null |
        grep -E '^ +[0-9]' | head -12 | sed 's/^/    /' || true
    fi
  fi
  if [ "${QUORLEN_BENCH_KEEP:-0}" != 1 ]; then rm -rf "$out"; fi
}

# The execute phase of $1's fastest run, from its own split of its time.
execute_seconds() {
  local seconds
  seconds=$(sed -n 's/^timings: .*execute \([0-9.]*\) s.*/\1/p' "$work/best-err-$1.txt")
  echo "${seconds:-0}"
}

# Time of the largest size over that of the smallest, per program: $1 the
# database kind.
scale_line() {
  local kind=$1 small=${counts[0]} large=${counts[${#counts[@]} - 1]}
  local line
  line=$(printf "%-10s %9s users / %-9s" "$kind" "$large" "$small")
  for program in shell floor quorlen; do
    line+=$(printf "  %s %6.2f" "$program" "$(ratio "${best_wall[$kind-$large-$program]}" \
      "${best_wall[$kind-$small-$program]}")")
  done
  scaling+=("$line")
  # The driver's execute alone, from the same fastest runs.
  line=$(printf "%-10s %9s users / %-9s  execute:" "$kind" "$large" "$small")
  for program in floor quorlen; do
    line+=$(printf "  %s %6.2f" "$program" "$(ratio "$(execute_seconds "$kind-$large-$program")" \
      "$(execute_seconds "$kind-$small-$program")")")
  done
  scaling+=("$line")
}

users_query >"$work/query.sql"

if [ "$which_db" = sqlite ] || [ "$which_db" = both ] || [ "$which_db" = all ]; then
  for users in "${counts[@]}"; do
    echo "== SQLite: generating $users users"
    db=$work/bench-$users.db
    sqlite3 -bail "$db" <"$root/demo/schema_sqlite.sql"
    { echo "BEGIN;"; echo "CREATE TEMP TABLE ids (i INTEGER PRIMARY KEY);";
      echo "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $users) INSERT INTO ids SELECT i FROM n;";
      data_sql sqlite_blob; echo "COMMIT;"; echo "ANALYZE;"; } | sqlite3 -bail "$db"
    add_case "sqlite-$users" "$work/odbc/sqlite" "Driver={SQL Server};Server=localhost;Database=$db;Trusted_Connection=yes" \
      "sqlite3 -csv -header '$db' <'$work/query.sql' >'$work/export-sqlite-$users.csv'" -db "$db" -b Bench1
  done
fi

if [ "$which_db" = pg ] || [ "$which_db" = both ] || [ "$which_db" = all ]; then
  bash "$root/scripts/pg_cluster.sh" start "$work/pg" "$pg_port" >/dev/null
  psql_() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" "$@"; }
  for users in "${counts[@]}"; do
    echo "== PostgreSQL: generating $users users"
    database=quorlen_bench_$users
    psql_ -d postgres -c "CREATE DATABASE $database" >/dev/null
    psql_ -d "$database" -f "$root/demo/schema_pg.sql" >/dev/null
    { echo "BEGIN;"; echo "CREATE TEMP TABLE ids AS SELECT generate_series(1, $users) AS i;";
      data_sql pg_blob; echo "COMMIT;"; echo "ANALYZE;"; } | psql_ -d "$database" >/dev/null
    echo "\\copy ($(users_query)) TO '$work/export-pg-$users.csv' WITH (FORMAT csv, HEADER)" >"$work/copy-$users.sql"
    add_case "pg-$users" "$work/odbc/pg" \
      "Driver={SQL Server};Server=127.0.0.1;Database=$database;Trusted_Connection=yes" \
      "psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p $pg_port -d $database -f '$work/copy-$users.sql'" \
      -n 127.0.0.1 -db "$database" -b Bench1
  done
fi

if [ "$which_db" = tds ] || [ "$which_db" = all ]; then
  peer_pids=()
  stop_peers() {
    local pid
    for pid in "${peer_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${peer_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  }
  trap 'stop_peers; cleanup' EXIT
  for users in "${counts[@]}"; do
    db=$work/bench-$users.db
    if [ ! -e "$db" ]; then
      echo "== SQLite (for the TDS peer): generating $users users"
      sqlite3 -bail "$db" <"$root/demo/schema_sqlite.sql"
      { echo "BEGIN;"; echo "CREATE TEMP TABLE ids (i INTEGER PRIMARY KEY);";
        echo "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $users) INSERT INTO ids SELECT i FROM n;";
        data_sql sqlite_blob; echo "COMMIT;"; echo "ANALYZE;"; } | sqlite3 -bail "$db"
    fi
    for delay in ${QUORLEN_BENCH_TDS_DELAYS:-0 1}; do
      name=tds$delay-$users
      # The peer serves a copy of its own, in the mode it puts its file in.
      cp "$db" "$work/peer-$name.db"
      /usr/bin/python3 "$root/tests/common/tds_peer/tds_peer.py" --db "$work/peer-$name.db" \
        --ready-file "$work/peer-$name.port" --record "$work/peer-$name.record" --delay-ms "$delay" \
        >"$work/peer-$name.log" 2>&1 &
      peer_pids+=($!)
      for ((i = 0; i < 100; i++)); do [ -s "$work/peer-$name.port" ] && break; sleep 0.1; done
      port=$(cat "$work/peer-$name.port")
      case_record[$name]=$work/peer-$name.record
      add_case "$name" "$work/odbc/tds" \
        "Driver={SQL Server};Server=127.0.0.1,$port;Database=cfg;uid=bench;pwd=bench" \
        "sqlite3 -csv -header '$db' <'$work/query.sql' >'$work/export-$name.csv'" \
        -n "127.0.0.1,$port" -db cfg -b Bench1 -dbauth -dbuser bench -dbpass bench
      # The peer encodes a result once and keeps it: one untimed read first,
      # so that no program's first round pays for it.
      ODBCSYSINI="$work/odbc/tds" FREETDSCONF="$work/odbc/tds/freetds.conf" "$build/bench/survey_floor" \
        "${case_conn[$name]}" "$work/query.sql" >/dev/null 2>&1
      record_seen[$name]=$(wc -l <"${case_record[$name]}")
    done
  done
fi

# The floor alone at other declare-fetch sizes of psqlodbc, in the same
# rounds as the rest: what the size quorlen uses gains.
fetch_cases=()
if [ -n "${QUORLEN_BENCH_PG_FETCH:-}" ]; then
  for name in "${cases[@]}"; do
    [[ $name == pg-* ]] || continue
    for size in $QUORLEN_BENCH_PG_FETCH; do fetch_cases+=("$name:$size"); done
  done
fi
measure_fetch_cases() {
  local entry name size
  for entry in "${fetch_cases[@]}"; do
    name=${entry%%:*}
    size=${entry##*:}
    measure "$name-floor-fetch$size" - env ODBCSYSINI="${case_sysini[$name]}" PGPORT="$pg_port" \
      "$build/bench/survey_floor" "${case_conn[$name]}" "$work/query.sql" forward "Fetch=$size"
  done
}

# Every case's three programs take turns, the cases one after another in
# each round, so that a change in the machine's speed during the run falls
# on all of them alike.
# The same fixed loop on each processor alone: on a virtual machine one
# processor may run far slower than the other (a host thread beside it),
# which a single-threaded floor never meets in its fastest round but the
# survey's threads do.
cpu_speeds() {
  local cpu line=""
  command -v taskset >/dev/null 2>&1 || return 0
  for ((cpu = 0; cpu < $(nproc); cpu++)); do
    local start end
    start=$(date +%s%N)
    taskset -c "$cpu" awk 'BEGIN { for (i = 0; i < 20000000; i++) x += i }'
    end=$(date +%s%N)
    line+=$(printf " cpu%d %.2f s" "$cpu" "$(awk -v n=$((end - start)) 'BEGIN { print n / 1e9 }')")
  done
  echo "processor speed (one fixed loop on each):$line"
}
echo "load before: $(uptime)"
cpu_speeds
for ((round = 1; round <= runs; round++)); do
  echo "== round $round of $runs: ${cases[*]}"
  for name in "${cases[@]}"; do measure_case "$name"; done
  measure_fetch_cases
done
echo "load after: $(uptime)"
cpu_speeds
for name in "${cases[@]}"; do report_case "$name"; done

# Instructions executed by one run of program $2 of case $1 under callgrind,
# in directory $3 (- for none), with the case's environment.
instructions=()
count_instructions() {
  local name=$1 program=$2 dir=$3
  shift 3
  (if [ "$dir" != - ]; then rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"; fi
   env ODBCSYSINI="${case_sysini[$name]}" PGPORT="$pg_port" FREETDSCONF="$work/odbc/tds/freetds.conf" \
     QUORLEN_REGISTRY="$work/settings-$program.db" \
     valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$work/callgrind-$name-$program.txt") ||
    true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind-$name-$program.txt" | tail -1
}
if [ "${QUORLEN_BENCH_CALLGRIND:-0}" = 1 ] && command -v valgrind >/dev/null 2>&1; then
  for name in "${cases[@]}"; do
    read -r -a args <<<"${case_args[$name]}"
    floor_ir=$(count_instructions "$name" floor - "$build/bench/survey_floor" "${case_conn[$name]}" \
      "$work/query.sql")
    quorlen_ir=$(count_instructions "$name" quorlen "$work/cg-$name" "$build/quorlen" "${args[@]}")
    line=$(printf "%-14s floor %7.0f M   quorlen %7.0f M  q/flr %5.2f" "$name" "$(awk -v n="$floor_ir" 'BEGIN{print n/1e6}')" \
      "$(awk -v n="$quorlen_ir" 'BEGIN{print n/1e6}')" "$(awk -v q="$quorlen_ir" -v f="$floor_ir" 'BEGIN{print q/f}')")
    if [ -n "${QUORLEN_BENCH_COMPARE:-}" ]; then
      other_ir=$(count_instructions "$name" compare "$work/cg-old-$name" "$QUORLEN_BENCH_COMPARE" "${args[@]}")
      line+=$(printf "   other %7.0f M  o/flr %5.2f   quorlen/other %5.3f" "$(awk -v n="$other_ir" 'BEGIN{print n/1e6}')" \
        "$(awk -v o="$other_ir" -v f="$floor_ir" 'BEGIN{print o/f}')" \
        "$(awk -v q="$quorlen_ir" -v o="$other_ir" 'BEGIN{print q/o}')")
    fi
    instructions+=("$line")
  done
fi
if [ "${#counts[@]}" -gt 1 ]; then
  if [ "$which_db" = sqlite ] || [ "$which_db" = both ] || [ "$which_db" = all ]; then scale_line sqlite; fi
  if [ "$which_db" = pg ] || [ "$which_db" = both ] || [ "$which_db" = all ]; then scale_line pg; fi
  if [ "$which_db" = tds ] || [ "$which_db" = all ]; then
    for delay in ${QUORLEN_BENCH_TDS_DELAYS:-0 1}; do scale_line "tds$delay"; done
  fi
fi

echo "== wall seconds (fastest of $runs), ratios, peak memory MB, quorlen's own split"
printf "%-14s %7s %7s %7s %6s %6s   %6s %6s %6s %6s   %s\n" case shell floor quorlen q/flr q/sh \
  sh-MB flr-MB q-MB q-flr "quorlen timings"
for line in "${summary[@]}"; do echo "$line"; done
echo "== the floor's own split (its fastest run)"
for line in "${floor_split[@]}"; do echo "$line"; done
if [ "${#handoff[@]}" -gt 0 ]; then
  echo "== the floor handing its rows to a second thread that reads them (fastest wall seconds)"
  printf "%-14s %7s %7s %6s %7s %6s   %s\n" case floor handoff h/flr quorlen q/h "the hand-off floor's fetch"
  for line in "${handoff[@]}"; do echo "$line"; done
fi
# How far the machine's speed moved during the run: the same program's
# fastest and slowest rounds, and the processor time of the fastest (the
# program's own: a PostgreSQL server's work for it is not counted).
echo "== wall seconds of the fastest and slowest round, processor seconds (user + system) of the fastest"
printf "%-14s   %-20s %-20s %-20s\n" case shell floor quorlen
for name in "${cases[@]}"; do
  line=$(printf "%-14s" "$name")
  for program in shell floor quorlen; do
    line+=$(printf "   %5.2f-%-5.2f cpu %5.2f" "${best_wall[$name-$program]}" "${worst_wall[$name-$program]}" \
      "${best_cpu[$name-$program]}")
  done
  echo "$line"
done
if [ "${#compared[@]}" -gt 0 ]; then
  echo "== the other build ($QUORLEN_BENCH_COMPARE) in the same rounds"
  printf "%-14s %7s %7s %6s %7s %6s   %6s   %-21s   %-21s   %5s\n" case floor other o/flr quorlen q/flr o-MB \
    "other: fastest-slowest" "quorlen: fastest-slow" o/q
  for line in "${compared[@]}"; do echo "$line"; done
fi
if [ "${#fetch_cases[@]}" -gt 0 ]; then
  echo "== the floor at other psqlodbc fetch sizes (fastest wall seconds, peak MB)"
  for entry in "${fetch_cases[@]}"; do
    name=${entry%%:*}
    size=${entry##*:}
    printf "%-14s Fetch=%-6s %7.2f s %6d MB\n" "$name" "$size" "${best_wall[$name-floor-fetch$size]}" \
      "$((peak_kb[$name-floor-fetch$size] / 1024))"
  done
fi
if [ "${#trips[@]}" -gt 0 ]; then
  echo "== round trips of the users query, as the TDS peer counted them (largest of the runs)"
  for line in "${trips[@]}"; do echo "$line"; done
fi
if [ "${#scaling[@]}" -gt 0 ]; then
  echo "== time at the largest size over the smallest (fastest runs)"
  for line in "${scaling[@]}"; do echo "$line"; done
fi
if [ "${#instructions[@]}" -gt 0 ]; then
  echo "== instructions executed, one run each under callgrind (all threads; millions)"
  for line in "${instructions[@]}"; do echo "$line"; done
fi
