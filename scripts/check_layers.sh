#!/usr/bin/env bash
# Keeps the operating-system seam a seam: no source outside port/ (tests,
# benchmarks and fuzz targets aside) includes a system or driver header, and
# no header of port/ brings one in for its callers.
set -euo pipefail
cd "$(dirname "$0")/.."

system='(unistd|fcntl|pthread|termios|dirent|iconv|langinfo|locale|netdb|sql|sqlext|sqlite3|syslog|strings|signal|dlfcn|pwd|grp|poll|windows|winsock2|ws2tcpip)\.h|(sys|arpa|netinet)/[a-z_]+\.h'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${system})>"

status=0
outside=$(git ls-files '*.cc' '*.h' | grep -vE '^(port|tests|bench|fuzz)/' || true)
if [ -n "$outside" ]; then
  if hits=$(grep -nE "$pattern" $outside); then
    echo "System headers outside port/:" >&2
    echo "$hits" >&2
    status=1
  fi
fi
# Headers of port/ that its callers include; the ODBC internals of port/ado stay inside it.
seam=$(git ls-files 'port/*.h' 'port/ado/*.h' | grep -vE '^port/ado/(odbc_[a-z_]+|row_store)\.h$' || true)
if [ -n "$seam" ]; then
  if hits=$(grep -nE "$pattern" $seam); then
    echo "System headers in the seam's own headers:" >&2
    echo "$hits" >&2
    status=1
  fi
fi
if [ "$status" -eq 0 ]; then echo "layers: no system header outside port/"; fi
exit "$status"
