#!/usr/bin/env bash
# Builds quorlen and surveys every server of the demo configuration database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORLEN_TESTS=OFF >/dev/null
cmake --build build -j2 --target quorlen

bash scripts/odbc_env.sh build/odbc
mkdir -p out
rm -f build/demo.db
bash demo/build_demo.sh build/demo.db

cd out
status=0
ODBCSYSINI="$root/build/odbc/sqlite" QUORLEN_REGISTRY="$root/build/registry.db" \
  "$root/build/quorlen" -db "$root/build/demo.db" -b all -OL reports || status=$?
echo
echo "Reports: $root/out/reports/"
echo "Log:     $(ls -t "$root"/out/Quorlen_Log_*.txt 2>/dev/null | head -1)"
page=$(ls -t "$root"/out/reports/Quorlen_Summary_*.html 2>/dev/null | head -1)
echo "Summary: ${page:-none (the run did not finish)}"
exit "$status"
