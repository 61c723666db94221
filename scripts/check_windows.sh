#!/usr/bin/env bash
# Checks the native Windows build under Wine: builds it (build_windows.sh),
# runs the Windows test programs of the folders that need no database
# server, then surveys the demo database with quorlen.exe and with the Linux
# build and compares reports, log lines, console lines, exit codes and the
# command-line complaints. The event source's registry values are read back
# from Wine's registry after the run.
#
# usage: check_windows.sh [work dir] [linux quorlen]
# The work dir (default: a fresh one, removed at the end) holds the Wine
# prefix and everything the runs write; the Linux binary defaults to
# build/quorlen, built here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/build_windows.sh

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/quorlen-wine.XXXXXX)
  trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
linux_quorlen=${2:-$root/build/quorlen}
if [ ! -x "$linux_quorlen" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORLEN_TESTS=OFF >/dev/null
  cmake --build build -j"${JOBS:-2}" --target quorlen
  linux_quorlen=$root/build/quorlen
fi
win=$root/build-windows

# A prefix of our own; no display, no Mono or Gecko installer prompts.
export WINEPREFIX="$work/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine finds its server through the temporary directory too: one for all.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
echo "== Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
# Wine's default graphics driver, which makes no top-level window without a
# display, until the session-end check below chooses another (a work dir
# given again keeps the prefix and what that check chose).
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
wineserver -w
# One server for every run below: a server that shuts down between two runs
# can drop the next run's connection.
wineserver -p30

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Test programs of the folders that need no database server (the env folder's
# test is written against POSIX interfaces and has no Windows program). The
# port folder's program also reads quorlen.exe's resources back: a text for
# each event identifier (FormatMessageW), the version resource and the
# manifest.
echo "== Windows test programs under Wine"
for dir in cmdline tagdata thread platform log port; do
  exe="$win/test_$dir.exe"
  [ -f "$exe" ] || { fail "missing $exe"; continue; }
  if (cd "$work" && wine "$exe" --gtest_brief=1 >"$work/test_$dir.out" 2>&1); then
    echo "test_$dir: $(grep -E '^\[  PASSED  \]' "$work/test_$dir.out" | tr -s ' ')"
  else
    cat "$work/test_$dir.out" >&2
    fail "test_$dir under Wine"
  fi
done

echo "== Demo survey: Linux build and Windows build on the same database"
bash scripts/odbc_env.sh "$work/odbc" >/dev/null
demo_db="$work/demo.db"
rm -f "$demo_db"
bash demo/build_demo.sh "$demo_db" >/dev/null
rm -rf "$work/run-linux" "$work/run-windows"
mkdir -p "$work/run-linux" "$work/run-windows"
# Reports are written in the ANSI code page: Windows-1252 under Wine's
# English default. The Linux build runs in a Windows-1252 locale of its own
# (compiled here, found through LOCPATH), so both write the same bytes.
mkdir -p "$work/locale"
localedef -i en_US -f CP1252 "$work/locale/en_US.CP1252" 2>/dev/null ||
  [ -e "$work/locale/en_US.CP1252/LC_CTYPE" ] || fail "cannot build a Windows-1252 locale"
linux_status=0
# glibc keeps a small buffer of a locale loaded from LOCPATH for the life of
# the process; a leak check of a sanitizer build would count it as ours.
(cd "$work/run-linux" &&
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  LOCPATH="$work/locale" LC_ALL=en_US.CP1252 \
  ODBCSYSINI="$work/odbc/sqlite" QUORLEN_REGISTRY="$work/registry.db" \
    QUORLEN_EVENTLOG_SOCKET="$work/no-eventlog" \
    "$linux_quorlen" -db "$demo_db" -b all -OL reports >console.txt 2>stderr.txt) || linux_status=$?
windows_status=0
# Wine's odbc32 hands the calls to the machine's unixODBC, which finds the
# SQLite driver registered as "SQL Server" through ODBCSYSINI.
(cd "$work/run-windows" &&
  ODBCSYSINI="$work/odbc/sqlite" wine "$win/quorlen.exe" -db "$demo_db" -b all -OL reports \
    >console.txt 2>stderr.txt) || windows_status=$?
[ "$linux_status" -eq 0 ] || fail "Linux survey exit code $linux_status"
[ "$windows_status" -eq "$linux_status" ] || fail "exit code: Windows $windows_status, Linux $linux_status"

# Report names carry the minute of the run; contents must match byte for
# byte.
report_key() { sed -E 's/_[0-9]{8}_[0-9]{4}_([0-9]+)\.csv$/_\1.csv/' <<<"$1"; }
declare -A linux_reports=()
for f in "$work"/run-linux/reports/*.csv; do linux_reports[$(report_key "$(basename "$f")")]=$f; done
count=0
for f in "$work"/run-windows/reports/*.csv; do
  [ -e "$f" ] || continue
  key=$(report_key "$(basename "$f")")
  other=${linux_reports[$key]:-}
  if [ -z "$other" ]; then
    fail "report $key written by the Windows build only"
  elif cmp -s "$f" "$other"; then
    count=$((count + 1))
  else
    fail "report $key differs"
    diff <(od -c "$other") <(od -c "$f") | head -20 >&2 || true
  fi
done
[ "$count" -eq 3 ] && [ "${#linux_reports[@]}" -eq 3 ] || fail "expected 3 equal reports, found $count of ${#linux_reports[@]}"
echo "reports: $count identical"

# Log and console lines apart from time, thread id, the environment report
# and the minute in report names.
normalise() {
  sed -E -e 's/^\[([0-9]{5})\] \([0-9/ :.]+\):\{0x[0-9A-F]+\} /[\1] /' \
    -e 's/THREADID=0x[0-9A-F]+/THREADID=T/g' \
    -e 's/_[0-9]{8}_[0-9]{4}_([0-9]+)\.csv/_\1.csv/g' -e 's/\r$//' "$1" |
    grep -v -e '^\[[0-9]*\] \[ENV\] ' -e "$timer_lines" -e "$helper_lines"
}
# The survey's helper threads announce themselves from their own threads, so
# where their registry lines fall among the main thread's is a matter of
# timing too: they are compared apart, as a set.
helper_lines='THREADNAME="UserRowHelper"\|THREADNAME="ReportWriter"'
helper_set() {
  sed -E -e 's/^\[([0-9]{5})\] \([0-9/ :.]+\):\{0x[0-9A-F]+\} /[\1] /' -e 's/THREADID=0x[0-9A-F]+/THREADID=T/g' \
    -e 's/\r$//' "$1" | grep -e "$helper_lines" | sort
}
# The timer thread starts while the logger is starting, so whether its two
# lines come before the logger takes records, and where they fall among the
# main thread's first lines, is a matter of timing on either platform: they
# are checked apart, both or neither.
timer_lines='THREADNAME="TimerThread"\|EVENTMSG="TimerThread thread started"'

timer_lines_whole() {
  local n
  n=$(grep -c -e "$timer_lines" "$1" || true)
  [ "$n" -eq 0 ] || [ "$n" -eq 2 ]
}

log_linux=$(ls "$work"/run-linux/Quorlen_Log_*.txt 2>/dev/null | head -1)
log_windows=$(ls "$work"/run-windows/Quorlen_Log_*.txt 2>/dev/null | head -1)
if [ -z "$log_linux" ] || [ -z "$log_windows" ]; then
  fail "log file missing (Linux: ${log_linux:-none}, Windows: ${log_windows:-none})"
elif ! diff <(normalise "$log_linux") <(normalise "$log_windows") >&2; then
  fail "log lines differ"
elif ! timer_lines_whole "$log_windows" || ! timer_lines_whole "$log_linux"; then
  fail "a log holds one of the timer thread's two lines without the other"
elif ! diff <(helper_set "$log_linux") <(helper_set "$log_windows") >&2; then
  fail "the helper threads' registry lines differ"
else
  echo "log: $(normalise "$log_windows" | wc -l) lines alike, timer thread lines whole"
fi
diff <(normalise "$work/run-linux/console.txt") <(normalise "$work/run-windows/console.txt") >&2 ||
  fail "console lines differ"
# The Windows run-time writes standard error in text mode: CR LF line ends.
diff <(tr -d '\r' <"$work/run-linux/stderr.txt") <(tr -d '\r' <"$work/run-windows/stderr.txt") >&2 ||
  fail "banner differs"

echo "== Production path: FreeTDS to the TDS test peer, Linux build and Windows build"
# Wine's odbc32 hands the calls to unixODBC, which loads FreeTDS registered
# as "SQL Server"; the peer serves a copy of the demo database to each run.
# Each build surveys and files sync requests; the reports must equal the
# SQLite driver's above and the sync tables must end alike, also alike to a
# run through the SQLite driver.
peer_pids=()
stop_peers() {
  local pid
  for pid in "${peer_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${peer_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  peer_pids=()
}
# Starts the peer over $1 (further arguments are the peer's options) and
# sets peer_port; run in this shell (not in a command substitution), so that
# stop_peers knows every peer it started.
start_peer() {
  local db=$1 ready=$1.port i
  shift
  rm -f "$ready"
  /usr/bin/python3 "$root/tests/common/tds_peer/tds_peer.py" --db "$db" --ready-file "$ready" \
    --record "$db.record" "$@" >"$db.peer.log" 2>&1 &
  peer_pids+=($!)
  for ((i = 0; i < 100; i++)); do
    [ -s "$ready" ] && break
    sleep 0.1
  done
  [ -s "$ready" ] || { fail "the TDS test peer did not start: $(cat "$db.peer.log")"; return 1; }
  peer_port=$(cat "$ready")
}
sync_tables() {
  sqlite3 "$1" "SELECT UserConfigID, SyncDataSourceId, CmdID, Operation, DbType, GUID, UID, Locked, Flag FROM \
    SyncRequest ORDER BY UserConfigID; SELECT '--'; SELECT UserConfigId, DatabaseName, hex(Data) FROM \
    SyncBackupRestore ORDER BY UserConfigId, DatabaseName"
}
tds_args=(-db cfg -b all -OL reports -invokesync -dbauth -dbuser quorlen -dbpass 'pw;x')
for side in linux windows sqlite; do
  rm -rf "$work/tds-$side"
  mkdir -p "$work/tds-$side"
  cp "$demo_db" "$work/tds-$side/config.db"
done
tds_status_linux=0
tds_status_windows=0
sqlite_sync_status=0
if start_peer "$work/tds-linux/config.db"; then
  port=$peer_port
  (cd "$work/tds-linux" &&
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" LOCPATH="$work/locale" LC_ALL=en_US.CP1252 \
    ODBCSYSINI="$work/odbc/tds" FREETDSCONF="$work/odbc/tds/freetds.conf" QUORLEN_REGISTRY="$work/registry.db" \
      QUORLEN_EVENTLOG_SOCKET="$work/no-eventlog" \
      "$linux_quorlen" -n "127.0.0.1,$port" "${tds_args[@]}" >console.txt 2>stderr.txt) || tds_status_linux=$?
fi
if start_peer "$work/tds-windows/config.db"; then
  port=$peer_port
  (cd "$work/tds-windows" &&
    ODBCSYSINI="$work/odbc/tds" FREETDSCONF="$work/odbc/tds/freetds.conf" \
      wine "$win/quorlen.exe" -n "127.0.0.1,$port" "${tds_args[@]}" >console.txt 2>stderr.txt) ||
    tds_status_windows=$?
fi
stop_peers
(cd "$work/tds-sqlite" &&
  ODBCSYSINI="$work/odbc/sqlite" QUORLEN_REGISTRY="$work/registry.db" QUORLEN_EVENTLOG_SOCKET="$work/no-eventlog" \
    "$linux_quorlen" -db "$work/tds-sqlite/config.db" -b all -OL reports -invokesync >console.txt 2>&1) ||
  sqlite_sync_status=$?
[ "$tds_status_linux" -eq 0 ] || fail "Linux survey through FreeTDS: exit code $tds_status_linux"
[ "$tds_status_windows" -eq 0 ] || fail "Windows survey through FreeTDS: exit code $tds_status_windows"
[ "$sqlite_sync_status" -eq 0 ] || fail "SQLite sync run: exit code $sqlite_sync_status"
for side in linux windows; do
  count=0
  for f in "$work/tds-$side"/reports/*.csv; do
    [ -e "$f" ] || continue
    key=$(report_key "$(basename "$f")")
    if cmp -s "$f" "${linux_reports[$key]:-/nonexistent}"; then count=$((count + 1))
    else fail "$side report $key through FreeTDS differs from the SQLite driver's"; fi
  done
  [ "$count" -eq 3 ] || fail "$side through FreeTDS: expected 3 reports equal to the SQLite driver's, found $count"
  grep -q '"ev": *"login".*"tds_version": *"7.4"' "$work/tds-$side/config.db.record" ||
    fail "$side: the peer saw no TDS 7.4 login"
  if grep -q '"tds_version": *"4.2/5.0"' "$work/tds-$side/config.db.record"; then
    fail "$side: the peer saw a login of an older protocol"
  fi
  grep -q '"password": *"pw;x"' "$work/tds-$side/config.db.record" || fail "$side: the password did not arrive as typed"
done
expected_sync=$(sync_tables "$work/tds-sqlite/config.db")
[ "$(wc -l <<<"$expected_sync")" -gt 3 ] || fail "the SQLite sync run filed no requests"
for side in linux windows; do
  diff <(echo "$expected_sync") <(sync_tables "$work/tds-$side/config.db") >&2 ||
    fail "$side: sync tables after the run through FreeTDS differ from the SQLite driver's"
done
echo "FreeTDS: reports and sync tables alike on both builds (exit codes: Linux $tds_status_linux, Windows $tds_status_windows)"

echo "== Event source in Wine's registry"
key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Quorlen'
values=$(wine reg query "$key" 2>/dev/null | tr -d '\r' || true)
grep -qE '^ +TypesSupported +REG_DWORD +0x7$' <<<"$values" || fail "TypesSupported not 7 under $key: $values"
exe_windows=$(winepath -w "$win/quorlen.exe" 2>/dev/null | tr -d '\r')
grep -qiF "EventMessageFile    REG_SZ    $exe_windows" <<<"$values" ||
  fail "EventMessageFile is not $exe_windows under $key: $values"
grep -E 'TypesSupported|EventMessageFile' <<<"$values" || true

echo "== Windows package"
# The zip's own checksum, then the sums of the files inside it.
zip=$(ls "$win"/quorlen-*-win64.zip 2>/dev/null | head -1)
if [ -z "$zip" ]; then
  fail "no Windows zip in $win"
else
  (cd "$win" && sha256sum -c --quiet "$(basename "$zip").sha256") || fail "checksum of $(basename "$zip")"
  rm -rf "$work/zip"
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
  top=$(ls -d "$work"/zip/*/ | head -1)
  for f in quorlen.exe README.txt SHA256SUMS.txt; do [ -f "$top/$f" ] || fail "$f missing from the zip"; done
  (cd "$top" && sha256sum -c --quiet SHA256SUMS.txt) || fail "SHA256SUMS.txt of the zip"
  cmp -s "$top/quorlen.exe" "$win/quorlen.exe" || fail "the zip's quorlen.exe is not the one built"
  lf=$(grep -c $'[^\r]$\|^$' "$top/README.txt" || true)
  [ "$lf" -eq 0 ] || fail "README.txt has $lf lines without CR LF"
  echo "zip: $(basename "$zip"), checksums verified, README in CR LF"
fi

echo "== Server selection by a name outside the ANSI code page"
# Wine's ANSI code page is 1252 here, which holds neither name: converted to
# it, both become "??????".
unicode_db="$work/unicode.db"
rm -f "$unicode_db"
cp "$demo_db" "$unicode_db"
sqlite3 "$unicode_db" "UPDATE ServerConfig SET ServiceName='Жжжжжж' WHERE Id=1;
  UPDATE ServerConfig SET ServiceName='Сервер' WHERE Id=2;"
rm -rf "$work/run-unicode"
mkdir -p "$work/run-unicode"
(cd "$work/run-unicode" &&
  ODBCSYSINI="$work/odbc/sqlite" wine "$win/quorlen.exe" -db "$unicode_db" -b Сервер -OL reports \
    >console.txt 2>stderr.txt) || true
log_unicode=$(ls "$work"/run-unicode/Quorlen_Log_*.txt 2>/dev/null | head -1)
if [ -z "$log_unicode" ]; then
  fail "no log of the run with -b Сервер"
else
  found=$(grep -a -o 'Found Service \[[0-9]*\]' "$log_unicode" | tr '\n' ' ')
  [ "$found" == "Found Service [2] " ] || fail "-b Сервер selected '${found:-nothing}', not server 2 alone"
  echo "selection: ${found}"
fi

echo "== The ODBC driver manager is delay-loaded, never a plain import"
# A plain import is looked for beside the program first; the delay-loaded one
# is loaded from the system directory alone (RestrictLibrarySearch).
# The linker keeps the delay-load descriptors as data of their own, outside
# the import tables: the name is in the program, but not as an import.
plain=$(x86_64-w64-mingw32-objdump -p "$win/quorlen.exe" | grep -i 'DLL Name: odbc32' || true)
[ -z "$plain" ] || fail "odbc32.dll is a plain import of quorlen.exe"
grep -aqi 'odbc32\.dll' "$win/quorlen.exe" || fail "quorlen.exe names no odbc32.dll to load"
echo "imports: odbc32.dll not imported at start; loaded when first used"

echo "== A service name with characters Windows refuses in file names, between two others"
# Escaped alike on both builds, so that the server is surveyed and the
# servers after it too: three reports each, named alike, equal byte for byte.
forbidden_db="$work/forbidden.db"
rm -f "$forbidden_db"
cp "$demo_db" "$forbidden_db"
sqlite3 "$forbidden_db" "UPDATE ServerConfig SET ServiceName='West<1>:\"A|B?*' WHERE Id=2;"
for side in linux windows; do rm -rf "$work/forbidden-$side"; mkdir -p "$work/forbidden-$side"; done
forbidden_linux=0
forbidden_windows=0
(cd "$work/forbidden-linux" &&
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" LOCPATH="$work/locale" LC_ALL=en_US.CP1252 \
  ODBCSYSINI="$work/odbc/sqlite" QUORLEN_REGISTRY="$work/registry.db" QUORLEN_EVENTLOG_SOCKET="$work/no-eventlog" \
    "$linux_quorlen" -db "$forbidden_db" -b all -OL reports >console.txt 2>&1) || forbidden_linux=$?
(cd "$work/forbidden-windows" &&
  ODBCSYSINI="$work/odbc/sqlite" wine "$win/quorlen.exe" -db "$forbidden_db" -b all -OL reports \
    >console.txt 2>&1) || forbidden_windows=$?
[ "$forbidden_linux" -eq 0 ] || fail "Linux run with a forbidden name: exit code $forbidden_linux"
[ "$forbidden_windows" -eq 0 ] || fail "Windows run with a forbidden name: exit code $forbidden_windows"
names_linux=$(cd "$work/forbidden-linux/reports" 2>/dev/null && ls -- *.csv | sed -E 's/_[0-9]{8}_[0-9]{4}_/_/' | sort)
names_windows=$(cd "$work/forbidden-windows/reports" 2>/dev/null && ls -- *.csv | sed -E 's/_[0-9]{8}_[0-9]{4}_/_/' | sort)
[ "$(wc -l <<<"$names_windows")" -eq 3 ] || fail "Windows build: expected 3 reports, found: $names_windows"
[ "$names_linux" == "$names_windows" ] || fail "report names differ: Linux '$names_linux', Windows '$names_windows'"
# Service names are shown, and reports named, in upper case.
grep -q 'Quorlen_WEST%3C1%3E%3A%22A%7CB%3F%2A_1.csv' <<<"$names_windows" ||
  fail "the forbidden name's report is not named as documented: $names_windows"
for f in "$work"/forbidden-windows/reports/*.csv; do
  # The runs may fall in different minutes: the names are matched without them.
  other=$(compgen -G "$work/forbidden-linux/reports/$(basename "$f" | sed -E 's/_[0-9]{8}_[0-9]{4}_/_*_/')" | head -1 ||
    true)
  cmp -s "$f" "${other:-/nonexistent}" || fail "report $(basename "$f") differs between the builds"
done
echo "forbidden name: $(wc -l <<<"$names_windows") reports on each build, named alike"

echo "== No -dbpass value in the process's command line at the prompt"
rm -rf "$work/run-prompt"
mkdir -p "$work/run-prompt"
mkfifo "$work/run-prompt/input"
# The prompt waits for a login as long as the writer holds the pipe open.
sleep 30 >"$work/run-prompt/input" &
holder=$!
(cd "$work/run-prompt" &&
  ODBCSYSINI="$work/odbc/sqlite" wine "$win/quorlen.exe" -db "$demo_db" -b all -dbauth -dbpass 'S3cret"Val ue' \
    -dbpass Second.Secret <input >console.txt 2>stderr.txt) &
runner=$!
command_line=""
for _ in $(seq 1 40); do
  if grep -q 'Login: ' "$work/run-prompt/console.txt" 2>/dev/null; then
    command_line=$(wine "$win/process_command_line.exe" quorlen.exe 2>/dev/null | tr -d '\r' || true)
    break
  fi
  sleep 0.5
done
kill "$holder" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
if [ -z "$command_line" ]; then
  fail "could not read the command line of quorlen.exe at the prompt"
elif grep -q -e 'S3cret' -e 'Val' -e 'Second.Secret' <<<"$command_line"; then
  fail "a -dbpass value is readable in the process's command line: $command_line"
elif ! grep -q -- '-b all -dbauth -dbpass .*-dbpass' <<<"$command_line"; then
  fail "the command line read is not the program's: $command_line"
else
  echo "command line at the prompt: $command_line"
fi

echo "== Usage text and command-line complaints"
for args in "" "-help" "-?" "/?" "-db" "-x" "-db d" "-b all" "-db d -b all extra" "-n" "-db d -b all -help"; do
  ls_status=0
  ws_status=0
  # shellcheck disable=SC2086
  ls_out=$(cd "$work" && "$linux_quorlen" $args 2>&1 >/dev/null) || ls_status=$?
  # shellcheck disable=SC2086
  ws_out=$(cd "$work" && wine "$win/quorlen.exe" $args 2>&1 >/dev/null | tr -d '\r') || ws_status=$?
  [ "$ls_status" -eq 1 ] || fail "Linux exit code $ls_status for '$args'"
  [ "$ws_status" -eq "$ls_status" ] || fail "exit code for '$args': Windows $ws_status, Linux $ls_status"
  [ "$ws_out" == "$ls_out" ] || { fail "messages for '$args' differ"; diff <(echo "$ls_out") <(echo "$ws_out") >&2 || true; }
done
echo "command line: alike"

echo "== Log-off and shut-down while the driver manager is loaded"
# A console program that has loaded the window manager's library (the driver
# manager does) hears of a log-off or shut-down only through its top-level
# windows: quorlen.exe keeps a hidden one. Without a display Wine's default
# graphics driver makes no top-level window at all (every run above went on
# without it); its null driver makes them as Windows does. The desktop
# process picks the driver when it starts, so the server starts afresh.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p30
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || fail "cannot choose Wine's null graphics driver"
# With the window made, the demo survey still ends with the same reports.
rm -rf "$work/run-window"
mkdir -p "$work/run-window"
window_status=0
(cd "$work/run-window" &&
  ODBCSYSINI="$work/odbc/sqlite" wine "$win/quorlen.exe" -db "$demo_db" -b all -OL reports \
    >console.txt 2>stderr.txt) || window_status=$?
[ "$window_status" -eq 0 ] || fail "demo survey with the session window: exit code $window_status"
count=0
for f in "$work"/run-window/reports/*.csv; do
  [ -e "$f" ] || continue
  if cmp -s "$f" "${linux_reports[$(report_key "$(basename "$f")")]:-/nonexistent}"; then count=$((count + 1))
  else fail "report $(basename "$f") with the session window differs from the Linux build's"; fi
done
[ "$count" -eq 3 ] || fail "demo survey with the session window: expected 3 reports equal to Linux's, found $count"
echo "demo survey with the session window: exit code $window_status, $count reports alike"

# A peer that waits a second before every reply holds each run in its first
# server's users query, with the report's temporary file open. There the
# Linux build gets SIGTERM and the Windows build, through session_end.exe,
# WM_QUERYENDSESSION and WM_ENDSESSION: as a log-off (after one whose end
# was called off, which must change nothing) and as a shut-down. Each must
# stop as on a stop signal: code 143, the same log lines, the temporary file
# gone and the log ending with a whole line.
rm -rf "$work/session-end"
mkdir -p "$work/session-end"
cp "$demo_db" "$work/session-end/config.db"
stop_args=(-n "127.0.0.1,PORT" -db cfg -b all -OL reports -dbauth -dbuser quorlen -dbpass 'pw;x')
if start_peer "$work/session-end/config.db" --delay-ms 1000; then
  stop_args[1]="127.0.0.1,$peer_port"
  for side in linux logoff shutdown; do
    dir=$work/session-end/$side
    mkdir -p "$dir"
    if [ "$side" = linux ]; then
      # Through env, so that the process signalled is the program itself.
      (cd "$dir" && exec env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" LOCPATH="$work/locale" \
        LC_ALL=en_US.CP1252 ODBCSYSINI="$work/odbc/tds" FREETDSCONF="$work/odbc/tds/freetds.conf" \
        QUORLEN_REGISTRY="$work/registry.db" QUORLEN_EVENTLOG_SOCKET="$work/no-eventlog" \
        "$linux_quorlen" "${stop_args[@]}" >console.txt 2>stderr.txt) &
    else
      (cd "$dir" && ODBCSYSINI="$work/odbc/tds" FREETDSCONF="$work/odbc/tds/freetds.conf" \
        exec wine "$win/quorlen.exe" "${stop_args[@]}" >console.txt 2>stderr.txt) &
    fi
    runner=$!
    if [ "$side" = logoff ]; then
      # While the servers are read (seven replies): a session end called off.
      for _ in $(seq 1 200); do
        grep -q 'Servers to process' "$dir/console.txt" 2>/dev/null && break
        sleep 0.1
      done
      (cd "$dir" && wine "$win/session_end.exe" cancel >cancel.txt 2>&1) || fail "$side: session_end cancel: $(cat "$dir/cancel.txt")"
      sleep 0.5
      kill -0 "$runner" 2>/dev/null || fail "$side: the run ended on a session end that was called off"
      ! grep -q 'interrupted' "$dir"/Quorlen_Log_*.txt || fail "$side: a session end called off stopped the run"
      echo "$side: a session end called off left the run going"
    fi
    if [ "$side" = linux ]; then
      for _ in $(seq 1 1000); do
        compgen -G "$dir/reports/Quorlen_partial_*.tmp" >/dev/null && break
        sleep 0.02
      done
      compgen -G "$dir/reports/Quorlen_partial_*.tmp" >/dev/null || fail "linux: no temporary report file to stop at"
      kill -TERM "$runner"
    else
      # Waits for the temporary file itself and sends the moment it exists.
      (cd "$dir" && wine "$win/session_end.exe" "$side" 'reports\Quorlen_partial_*.tmp' >session_end.txt 2>&1) ||
        fail "$side: session_end: $(cat "$dir/session_end.txt")"
      grep -q '^found Quorlen_partial_' "$dir/session_end.txt" || fail "$side: sent before the temporary report file existed"
      grep -q 'top-level: yes, hidden: yes' "$dir/session_end.txt" || fail "$side: not a hidden top-level window"
    fi
    status=0
    wait "$runner" || status=$?
    [ "$status" -eq 143 ] || fail "$side: exit code $status, not 143 (terminate)"
    log=$(ls "$dir"/Quorlen_Log_*.txt 2>/dev/null | head -1)
    if [ -z "$log" ]; then
      fail "$side: no log"
      continue
    fi
    grep -q "Run interrupted by the terminate signal (15) before it was complete"$'\r'"\$" "$log" ||
      fail "$side: the log does not say that the terminate request ended the run"
    grep -q "Processing of server 'SRV-EAST' was stopped; 'Quorlen_SRV-EAST_[0-9_]*_1.csv' stays empty" "$log" ||
      fail "$side: the log does not say that SRV-EAST was stopped"
    [ "$(tail -c 2 "$log" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$side: the log does not end with a whole line"
    left=$(find "$dir" -name 'Quorlen_partial_*' | head -3)
    [ -z "$left" ] || fail "$side: temporary report files left: $left"
    names=$(cd "$dir/reports" && ls | sed -E 's/_[0-9]{8}_[0-9]{4}_/_/')
    [ "$names" = "Quorlen_SRV-EAST_1.csv" ] || fail "$side: reports left: $names"
    [ ! -s "$dir/reports/"Quorlen_SRV-EAST_*.csv ] || fail "$side: the stopped server's report is not empty"
    if [ "$side" != linux ]; then
      diff <(normalise "$work/session-end/linux/"Quorlen_Log_*.txt) <(normalise "$log") >&2 ||
        fail "$side: log lines differ from the Linux build's stopped by SIGTERM"
    fi
    echo "$side: exit code $status, $(grep -c . "$log") log lines, $(tail -1 "$log" | tr -d '\r' | sed 's/^.*} //')"
  done
fi
stop_peers

wineserver -k >/dev/null 2>&1 || true
if [ "$failures" -ne 0 ]; then
  echo "check_windows: $failures failure(s)" >&2
  exit 1
fi
echo "check_windows: all checks passed"
