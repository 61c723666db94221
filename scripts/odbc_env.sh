#!/bin/sh
# Writes project-local ODBC driver lists for the tests and the demo. Each of
# <dir>/sqlite, <dir>/pg and <dir>/tds holds an odbcinst.ini that registers
# one real driver under the name "SQL Server"; point ODBCSYSINI at one of them.
# <dir>/tds also gets a freetds.conf of its own (point FREETDSCONF at it), so
# that the machine's file plays no part; it sets nothing, since the program
# pins what it needs in the connection text, and tests add server sections.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 <dir>" >&2
  exit 2
fi

dir=$1
odbc_lib=${QUORLEN_ODBC_LIBDIR:-/usr/lib/x86_64-linux-gnu/odbc}

write_driver() {
  mkdir -p "$dir/$1"
  cat > "$dir/$1/odbcinst.ini" <<INI
[SQL Server]
Description = $3
Driver = $odbc_lib/$2
UsageCount = 1
DontDLClose = 1
INI
  # An empty DSN list keeps the machine's own odbc.ini out of the picture.
  : > "$dir/$1/odbc.ini"
}

write_driver sqlite libsqlite3odbc.so "SQLite 3 (tests and demo)"
write_driver pg psqlodbcw.so "PostgreSQL Unicode (tests)"
write_driver tds libtdsodbc.so "FreeTDS (tests)"

cat > "$dir/tds/freetds.conf" <<CONF
[global]
CONF

for kind in sqlite pg tds; do
  if [ ! -r "$(sed -n 's/^Driver = //p' "$dir/$kind/odbcinst.ini")" ]; then
    echo "$0: driver for $kind not found under $odbc_lib" >&2
    exit 1
  fi
done
