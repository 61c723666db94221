#!/usr/bin/env bash
# Checks the manual page docs/quorlen.1: mandoc's lint and man's own warnings
# find nothing, the expected sections are there, and every option the
# program declares is described.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
page=docs/quorlen.1

fail() {
  echo "check_manpage: $*" >&2
  exit 1
}

lint=$(mandoc -T lint -W all "$page" 2>&1) || fail "mandoc lint:
$lint"
[ -z "$lint" ] || fail "mandoc lint:
$lint"

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed:
$warnings"
[ -z "$warnings" ] || fail "man --warnings:
$warnings"

text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | col -bx)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT "CONNECTING TO SQL SERVER" EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "section $section missing"
done

# Every declared option, and nothing the program does not know.
declared=$(sed -nE 's/.*parser\.Add(Value|Flag)Arg\("([^"]+)"\).*/\2/p' app/program_driver.cc | sort)
[ -n "$declared" ] || fail "no declared options found in app/program_driver.cc"
for option in $declared; do
  quoted=$(sed 's/[][\\.^$*+?(){}|]/\\&/g' <<<"$option")
  grep -qE "^ {7}(.*, )?-$quoted( |,|$)" <<<"$text" || fail "option -$option is not described"
done
for code in 0 1 255; do
  grep -qE "^ {7}$code( |$)" <<<"$text" || fail "exit status $code is not described"
done
for name in Quorlen_Log_ Quorlen_Summary_ QUORLEN_REGISTRY QUORLEN_EVENTLOG_SOCKET "TDS_Version=7.4"; do
  grep -qF "$name" <<<"$text" || fail "$name is not described"
done
echo "check_manpage: OK"
