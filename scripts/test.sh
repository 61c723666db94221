#!/usr/bin/env bash
# Builds and runs every test: an AddressSanitizer+UBSan build and a
# ThreadSanitizer build of everything, warnings as errors. A throwaway
# PostgreSQL cluster on loopback serves the database tests. Then checks the
# run summary page in headless Chromium, the manual page and the Debian
# package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}

bash scripts/setup.sh
bash scripts/check_layers.sh

work=$(mktemp -d /tmp/quorlen-test-XXXXXX)
chmod 755 "$work"
pg_port=${QUORLEN_TEST_PG_PORT:-54329}
cleanup() {
  bash scripts/pg_cluster.sh stop "$work/pg" "$pg_port" || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every temporary file of the tests lands here and goes with the clean-up.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
export QUORLEN_ODBC_DIR="$work/odbc"
bash scripts/odbc_env.sh "$QUORLEN_ODBC_DIR"
bash scripts/pg_cluster.sh start "$work/pg" "$pg_port"
export QUORLEN_PG_PORT="$pg_port"
# Keep the tests away from the user's own registry store and the system log.
export QUORLEN_REGISTRY="$work/registry.db"
export QUORLEN_EVENTLOG_SOCKET="$work/no-eventlog"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORLEN_SANITIZE=address -DQUORLEN_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300

echo "== ThreadSanitizer build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUORLEN_SANITIZE=thread -DQUORLEN_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 300

echo "== Run summary page in headless Chromium"
QUORLEN_BIN="$root/build-asan/quorlen" bash scripts/check_summary_page.sh

echo "== Manual page"
bash scripts/check_manpage.sh

echo "== Debian package"
bash scripts/check_package.sh
