#!/usr/bin/env bash
# Surveys a generated configuration database of 100,000 users on one server
# end to end with quorlen (log written in full), and compares it with the
# database's own command-line shell exporting the same users query as CSV:
# sqlite3 for SQLite, psql's \copy for PostgreSQL.
#
#   bench/survey_bench.sh [users] [sqlite|pg|both]
#
# Prints wall time, the ratio to the shell export, peak memory, and where the
# time goes. Needs /usr/bin/time; perf is used when present. With
# QUORLEN_BENCH_KEEP=1 the generated databases and outputs are kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
users=${1:-100000}
which_db=${2:-both}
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

echo "== building quorlen (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLEN_TESTS=OFF -DQUORLEN_SANITIZE= >/dev/null
cmake --build "$build" -j2 --target quorlen >/dev/null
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
seconds() {  # "m:ss.ss" or "h:mm:ss" -> seconds
  awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$1"
}

# Timestamps of the log's own lines: start-up, query (until the first row is
# evaluated), rows, and the rest.
log_breakdown() {
  python3 - "$1" <<'PY'
import re, sys
def t(line):
    m = re.search(r'\((\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)\.(\d\d\d)\)', line)
    h, mi, s, ms = map(int, m.groups()[2:])
    return h * 3600 + mi * 60 + s + ms / 1000
lines = open(sys.argv[1], encoding='utf-8', errors='replace').read().splitlines()
lines = [l for l in lines if l]
first = t(lines[0]); last = t(lines[-1])
create = next(t(l) for l in lines if "Creating file" in l)
created_idx = next(i for i, l in enumerate(lines) if "Creating file" in l)
row = next(t(l) for l in lines[created_idx + 1:] if "TAG_CAL_PATCH_VERSION" in l or "DB found" in l)
done = next(t(l) for l in lines if "Completed processing server" in l)
print(f"    log lines: {len(lines)}")
print(f"    start-up to report file:          {create - first:7.2f} s")
print(f"    users query (execute + fetch):    {row - create:7.2f} s")
print(f"    rows (evaluate, write, log):      {done - row:7.2f} s")
print(f"    summary and log drain:            {last - done:7.2f} s")
PY
}

run_case() {
  local kind=$1 odbcsysini=$2
  shift 2
  local baseline_cmd=("$@")
  local out=$work/out-$kind
  mkdir -p "$out"

  echo "-- $kind: shell export of the users query"
  /usr/bin/time -v -o "$work/time-$kind-shell" "${baseline_cmd[@]}"
  local rows
  rows=$(wc -l <"$work/export-$kind.csv")
  local shell_wall shell_rss
  shell_wall=$(seconds "$(field "$work/time-$kind-shell" "Elapsed (wall clock)")")
  shell_rss=$(field "$work/time-$kind-shell" "Maximum resident set size")

  echo "-- $kind: quorlen survey"
  (cd "$out" && env ODBCSYSINI="$odbcsysini" PGPORT="$pg_port" /usr/bin/time -v -o "$work/time-$kind-quorlen" \
     "$build/quorlen" "${quorlen_args[@]}" >"$work/console-$kind.txt")
  local q_wall q_rss
  q_wall=$(seconds "$(field "$work/time-$kind-quorlen" "Elapsed (wall clock)")")
  q_rss=$(field "$work/time-$kind-quorlen" "Maximum resident set size")
  local report log
  report=$(ls "$out"/Quorlen_BENCH1_*.csv)
  log=$(ls "$out"/Quorlen_Log_*.txt)

  echo "   rows exported by the shell:  $rows"
  echo "   report lines (with header):  $(wc -l <"$report")"
  grep -E "Number of users|upgraded|not required" "$work/console-$kind.txt" | sed 's/^.*} /   /'
  printf "   shell:   %6.2f s wall, %7d KB peak\n" "$shell_wall" "$shell_rss"
  printf "   quorlen: %6.2f s wall, %7d KB peak, log %s\n" "$q_wall" "$q_rss" "$(du -h "$log" | cut -f1)"
  printf "   ratio quorlen / shell: %.2f (target <= 3), peak memory %s MB (target < 200)\n" \
    "$(awk -v a="$q_wall" -v b="$shell_wall" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$((q_rss / 1024))"
  echo "   where the time goes (from the log's timestamps):"
  log_breakdown "$log"

  if command -v perf >/dev/null 2>&1; then
    rm -rf "$out"/*
    if (cd "$out" && env ODBCSYSINI="$odbcsysini" PGPORT="$pg_port" perf record -q -F 499 -g -o "$work/perf-$kind.data" \
          "$build/quorlen" "${quorlen_args[@]}" >/dev/null 2>&1); then
      echo "   where the time goes (perf, share of samples by library, all threads):"
      perf report -i "$work/perf-$kind.data" --no-children --sort dso --stdio 2>/dev/null |
        grep -E '^ +[0-9]' | head -8 | sed 's/^/    /' || true
      echo "   hottest functions:"
      perf report -i "$work/perf-$kind.data" --no-children --sort sym --stdio -g none 2>/dev/null |
        grep -E '^ +[0-9]' | head -10 | sed 's/^/    /' || true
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
  run_case sqlite "$work/odbc/sqlite" sh -c "sqlite3 -csv -header '$db' <'$work/query.sql' >'$work/export-sqlite.csv'"
fi

if [ "$which_db" = pg ] || [ "$which_db" = both ]; then
  echo "== PostgreSQL: $users users"
  bash "$root/scripts/pg_cluster.sh" start "$work/pg" "$pg_port" >/dev/null
  psql_() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" "$@"; }
  psql_ -d postgres -c "CREATE DATABASE quorlen_bench" >/dev/null
  psql_ -d quorlen_bench -f "$root/demo/schema_pg.sql" >/dev/null
  { echo "BEGIN;"; echo "CREATE TEMP TABLE ids AS SELECT generate_series(1, $users) AS i;";
    data_sql pg_blob; echo "COMMIT;"; echo "ANALYZE;"; } | psql_ -d quorlen_bench >/dev/null
  echo "\\copy ($(users_query)) TO '$work/export-pg.csv' WITH (FORMAT csv, HEADER)" >"$work/copy.sql"
  quorlen_args=(-n 127.0.0.1 -db quorlen_bench -b Bench1)
  run_case pg "$work/odbc/pg" psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -d quorlen_bench -f "$work/copy.sql"
fi
