#!/bin/sh
# Starts or stops a throwaway PostgreSQL cluster for the tests, listening on
# 127.0.0.1:<port> only. The server runs as the postgres user (it refuses to
# run as root). Local TCP logins are trusted, except for members of the role
# quorlen_password, who must give their passwords, so that refused logins can
# be tested; its member quorlen_pw (password "quorlen pw;1") is created here. The calling OS user gets a superuser role of the same name,
# since libpq logs in as the OS user when no user is named.
set -eu

usage() {
  echo "usage: $0 start|stop <dir> <port>" >&2
  exit 2
}
[ $# -eq 3 ] || usage
action=$1
dir=$2
port=$3
bin=${QUORLEN_PG_BIN:-/usr/lib/postgresql/15/bin}
pg_user=postgres

as_pg() {
  if [ "$(id -un)" = "$pg_user" ]; then
    "$@"
  else
    runuser -u "$pg_user" -- "$@"
  fi
}

case "$action" in
  start)
    mkdir -p "$dir"
    chmod 0755 "$dir"
    [ "$(id -u)" -eq 0 ] && chown "$pg_user" "$dir"
    data="$dir/data"
    if [ ! -f "$data/PG_VERSION" ]; then
      as_pg "$bin/initdb" -D "$data" -A trust -U "$pg_user" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
      {
        echo "host all +quorlen_password 127.0.0.1/32 scram-sha-256"
        echo "host all all 127.0.0.1/32 trust"
        echo "local all all trust"
      } > "$data/pg_hba.conf"
      {
        echo "listen_addresses = '127.0.0.1'"
        echo "port = $port"
        echo "unix_socket_directories = '$dir'"
        echo "fsync = off"
        echo "synchronous_commit = off"
        echo "full_page_writes = off"
        echo "logging_collector = off"
      } >> "$data/postgresql.conf"
    fi
    as_pg "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 30 -o "-p $port" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    me=$(id -un)
    psql_cmd() { as_pg "$bin/psql" -X -q -h "$dir" -p "$port" -U "$pg_user" -d postgres -v ON_ERROR_STOP=1 "$@"; }
    psql_cmd >/dev/null <<SQL
DO \$\$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorlen_password') THEN
    CREATE ROLE quorlen_password NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorlen_pw') THEN
    CREATE ROLE quorlen_pw LOGIN SUPERUSER PASSWORD 'quorlen pw;1' IN ROLE quorlen_password;
  END IF;
  IF '$me' <> '$pg_user' AND NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$me') THEN
    EXECUTE format('CREATE ROLE %I LOGIN SUPERUSER', '$me');
  END IF;
END \$\$;
SQL
    ;;
  stop)
    data="$dir/data"
    if [ -f "$data/postmaster.pid" ]; then
      as_pg "$bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    usage
    ;;
esac
