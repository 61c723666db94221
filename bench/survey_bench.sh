#!/usr/bin/env bash
# Surveys a generated configuration database of N users on one server end to
# end with quorlen (log written in full) and sets it beside two baselines
# running the same users query: the database's own shell exporting it as CSV
# (sqlite3, psql's \copy) and the floor, bench/survey_floor.cc, which
# connects with the same connection text through the same ODBC driver, reads
# every column of every row and does nothing else.
#
#   bench/survey_bench.sh [users] [sqlite|pg|both]
#
# Prints per database, side by side: wall time and peak memory
# (/usr/bin/time -v) of each, the ratios quorlen/floor and quorlen/shell, the
# difference in peak memory between quorlen and the floor, and quorlen's own
# split of its time (QUORLEN_TIMINGS=1: connect, execute, rows, and the final
# log drain measured around StopLogger). The machine's load is printed
# before and after.
#
# QUORLEN_BENCH_RUNS=n runs each program n times, the three in turn, and
# keeps each one's fastest run (peak memory: the largest seen). QUORLEN_BENCH_COMPARE=<quorlen binary>
# also surveys with that build and compares the reports and logs byte for
# byte, times and thread ids aside. QUORLEN_BENCH_PERF=1 adds a perf profile
# of quorlen. QUORLEN_BENCH_KEEP=1 keeps the generated databases and outputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
users=${1:-100000}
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
cmake --build "$build" -j2 --target quorlen survey_floor >/dev/null
bash "$root/scripts/odbc_env.sh" "$work/odbc" >/dev/null
echo "load before: $(uptime)"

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
seconds() {  # "m:ss.ss" or "h:mm:ss" -> seconds
  awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$1"
}

# Runs "$@" once under /usr/bin/time -v in directory $2 (- for none) and
# keeps, per name $1, the fastest wall time (best_wall[$1], its stderr in
# best-err-$1.txt) and the largest peak memory (peak_kb[$1]).
declare -A best_wall peak_kb
measure() {
  local name=$1 dir=$2
  shift 2
  [ "$dir" = - ] || { rm -rf "$dir"; mkdir -p "$dir"; }
  (if [ "$dir" != - ]; then cd "$dir"; fi
   /usr/bin/time -v -o "$work/time-$name" "$@" >"$work/out-$name.txt" 2>"$work/err-$name.txt")
  local wall kb
  wall=$(seconds "$(field "$work/time-$name" "Elapsed (wall clock)")")
  kb=$(field "$work/time-$name" "Maximum resident set size")
  if [ -z "${best_wall[$name]:-}" ] || awk -v a="$wall" -v b="${best_wall[$name]}" 'BEGIN { exit !(a < b) }'; then
    best_wall[$name]=$wall
    cp "$work/err-$name.txt" "$work/best-err-$name.txt"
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

run_case() {
  local kind=$1 odbcsysini=$2 connection=$3
  shift 3
  local shell_cmd=("$@")
  local out=$work/out-$kind

  # The three take turns, so that a change in the machine's speed during the
  # run falls on all of them alike.
  echo "-- $kind: shell export, floor, quorlen ($runs run(s) each, in turn)"
  for ((i = 1; i <= runs; i++)); do
    measure "$kind-shell" - "${shell_cmd[@]}"
    measure "$kind-floor" - env ODBCSYSINI="$odbcsysini" PGPORT="$pg_port" "$build/bench/survey_floor" "$connection" \
      "$work/query.sql"
    measure "$kind-quorlen" "$out" env ODBCSYSINI="$odbcsysini" PGPORT="$pg_port" QUORLEN_TIMINGS=1 \
      "$build/quorlen" "${quorlen_args[@]}"
  done
  local shell_wall=${best_wall[$kind-shell]} shell_kb=${peak_kb[$kind-shell]}
  local floor_wall=${best_wall[$kind-floor]} floor_kb=${peak_kb[$kind-floor]}
  local q_wall=${best_wall[$kind-quorlen]} q_kb=${peak_kb[$kind-quorlen]}
  local rows floor_rows
  rows=$(($(wc -l <"$work/export-$kind.csv") - 1))
  floor_rows=$(sed -n 's/ rows.*//p' "$work/out-$kind-floor.txt")
  local report log timings
  report=$(ls "$out"/Quorlen_BENCH1_*.csv)
  log=$(ls "$out"/Quorlen_Log_*.txt)
  timings=$(sed -n 's/^timings: //p' "$work/best-err-$kind-quorlen.txt")

  echo "   rows: shell $rows, floor $floor_rows, report $(($(wc -l <"$report") - 1)); log $(du -h "$log" | cut -f1)," \
    "$(wc -l <"$log") lines"
  summary+=("$(printf "%-10s %7.2f %7.2f %7.2f %6.2f %6.2f   %6d %6d %6d %6d   %s" "$kind" "$shell_wall" \
    "$floor_wall" "$q_wall" "$(awk -v a="$q_wall" -v b="$floor_wall" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$q_wall" -v b="$shell_wall" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$((shell_kb / 1024))" \
    "$((floor_kb / 1024))" "$((q_kb / 1024))" "$(((q_kb - floor_kb) / 1024))" "$timings")")

  if [ -n "${QUORLEN_BENCH_COMPARE:-}" ]; then
    local old=$work/old-$kind
    mkdir -p "$old"
    (cd "$old" && env ODBCSYSINI="$odbcsysini" PGPORT="$pg_port" "$QUORLEN_BENCH_COMPARE" "${quorlen_args[@]}" \
       >"$work/console-old-$kind.txt" 2>&1)
    if cmp -s "$report" "$old"/Quorlen_BENCH1_*.csv; then echo "   report: byte for byte as the other build's"
    else echo "   report: DIFFERS from the other build's"; fi
    if diff <(masked_log "$log") <(masked_log "$old"/Quorlen_Log_*.txt) >"$work/log-diff-$kind.txt"; then
      echo "   log: byte for byte as the other build's (times and thread ids aside)"
    else
      echo "   log: differs from the other build's in $(grep -c '^[<>]' "$work/log-diff-$kind.txt") lines:"
      head -6 "$work/log-diff-$kind.txt" | sed 's/^/     /'
    fi
  fi

  if [ "${QUORLEN_BENCH_PERF:-0}" = 1 ] && command -v perf >/dev/null 2>&1; then
    rm -rf "$out"/*
    if (cd "$out" && env ODBCSYSINI="$odbcsysini" PGPORT="$pg_port" perf record -q -F 499 -g -o "$work/perf-$kind.data" \
          "$build/quorlen" "${quorlen_args[@]}" >/dev/null 2>&1); then
      echo "   hottest functions (perf, all threads):"
      perf report -i "$work/perf-$kind.data" --no-children --sort dso,sym --stdio -g none 2>/dev/null |
        grep -E '^ +[0-9]' | head -12 | sed 's/^/    /' || true
    fi
  fi
}

if [ "$which_db" = sqlite ] || [ "$which_db" = both ]; then
  echo "== SQLite: $users users"
  db=$work/bench.db
  sqlite3 -bail "$db" <"$root/demo/schema_sqlite.sql"
  { echo "BEGIN;"; echo "CREATE TEMP TABLE ids (i INTEGER PRIMARY KEY);";
    echo "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $users) INSERT INTO ids SELECT i FROM n;";
    data_sql sqlite_blob; echo "COMMIT;"; echo "ANALYZE;"; } | sqlite3 -bail "$db"
  users_query >"$work/query.sql"
  quorlen_args=(-db "$db" -b Bench1)
  # The connection text quorlen builds for these options.
  run_case sqlite "$work/odbc/sqlite" "Driver={SQL Server};Server=localhost;Database=$db;Trusted_Connection=yes" \
    sh -c "sqlite3 -csv -header '$db' <'$work/query.sql' >'$work/export-sqlite.csv'"
fi

if [ "$which_db" = pg ] || [ "$which_db" = both ]; then
  echo "== PostgreSQL: $users users"
  bash "$root/scripts/pg_cluster.sh" start "$work/pg" "$pg_port" >/dev/null
  psql_() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" "$@"; }
  psql_ -d postgres -c "CREATE DATABASE quorlen_bench" >/dev/null
  psql_ -d quorlen_bench -f "$root/demo/schema_pg.sql" >/dev/null
  { echo "BEGIN;"; echo "CREATE TEMP TABLE ids AS SELECT generate_series(1, $users) AS i;";
    data_sql pg_blob; echo "COMMIT;"; echo "ANALYZE;"; } | psql_ -d quorlen_bench >/dev/null
  users_query >"$work/query.sql"
  echo "\\copy ($(users_query)) TO '$work/export-pg.csv' WITH (FORMAT csv, HEADER)" >"$work/copy.sql"
  quorlen_args=(-n 127.0.0.1 -db quorlen_bench -b Bench1)
  run_case pg "$work/odbc/pg" "Driver={SQL Server};Server=127.0.0.1;Database=quorlen_bench;Trusted_Connection=yes" \
    psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -d quorlen_bench -f "$work/copy.sql"
fi

echo "load after: $(uptime)"
echo "== $users users: wall seconds (fastest of $runs), ratios, peak memory MB, quorlen's own split"
printf "%-10s %7s %7s %7s %6s %6s   %6s %6s %6s %6s   %s\n" database shell floor quorlen q/flr q/sh \
  sh-MB flr-MB q-MB q-flr "quorlen timings"
for line in "${summary[@]}"; do echo "$line"; done
