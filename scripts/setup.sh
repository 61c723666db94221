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
  python3 openssl
  chromium mandoc
)

bash "$(dirname "$0")/install_packages.sh" "${packages[@]}"
