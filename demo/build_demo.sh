#!/usr/bin/env bash
# Builds the demo configuration database: the schema plus demo_data.sql, in a
# new SQLite file.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <out.db>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
if [ -e "$out" ]; then
  echo "$out exists; remove it first" >&2
  exit 1
fi
sqlite3 -bail "$out" < "$here/schema_sqlite.sql"
sqlite3 -bail "$out" < "$here/demo_data.sql"
