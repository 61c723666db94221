#!/usr/bin/env bash
# Installs the Debian packages that building, the demo and the tests need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql tdsodbc
  sqlite3 libsqlite3-dev
  postgresql
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  time
  chromium mandoc
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
