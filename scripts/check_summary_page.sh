#!/usr/bin/env bash
# Checks the run summary page in a real browser (headless Chromium):
#  1. surveys the demo database; the page lies beside the three reports, its
#     rendered counts equal the log's count lines and the expected names show;
#  2. surveys a copy whose display name holds "<script>" and "&", with
#     -invokesync: the name shows as text, the page holds no script element,
#     and the request counts equal the log's;
#  3. takes a screenshot of the demo's page (with --update-screenshot it
#     replaces docs/summary.png).
# QUORLEN_BIN names the program to run; without it a Release build is made in
# build/ as scripts/run_demo.sh does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

update_screenshot=0
[ "${1:-}" = "--update-screenshot" ] && update_screenshot=1

bin=${QUORLEN_BIN:-}
if [ -z "$bin" ]; then
  bash scripts/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORLEN_TESTS=OFF >/dev/null
  cmake --build build -j2 --target quorlen
  bin=$root/build/quorlen
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

work=$(mktemp -d "${TMPDIR:-/tmp}/quorlen-summary.XXXXXX")
trap 'rm -rf "$work"' EXIT
bash scripts/odbc_env.sh "$work/odbc"

fail() {
  echo "check_summary_page: $*" >&2
  exit 1
}

# Chromium as root needs --no-sandbox; its profile stays in the work folder.
browser() {
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" "$@" \
    2>>"$work/chromium.log"
}

# run <name> <db> [options]: surveys every server of <db> in $work/<name>,
# reports in its folder reports/.
run() {
  local name=$1 db=$2
  shift 2
  mkdir -p "$work/$name"
  (cd "$work/$name" && ODBCSYSINI="$work/odbc/sqlite" QUORLEN_REGISTRY="$work/registry.db" \
    QUORLEN_EVENTLOG_SOCKET="$work/no-eventlog" "$bin" -db "$db" -b all -OL reports "$@" \
    >"$work/$name/console.txt" 2>&1) || fail "$name: quorlen ended with $? (see below)
$(cat "$work/$name/console.txt")"
}

# The one summary page of a run.
page_of() {
  local pages=("$work/$1"/reports/Quorlen_Summary_*.html)
  [ ${#pages[@]} -eq 1 ] && [ -f "${pages[0]}" ] || fail "$1: expected one summary page, found: ${pages[*]}"
  echo "${pages[0]}"
}

# The log's messages without the record prefix and line-end.
log_texts() {
  sed -E 's/\r$//; s/^[^}]*\} //' "$work/$1"/Quorlen_Log_*.txt
}

# "<server> users upgraded not-upgraded errors not-required" per server and
# "Total ..." from the log's count lines.
log_counts() {
  log_texts "$1" | awk '
    /^Completed processing server / { name = $0; sub(/^Completed processing server \047/, "", name);
                                      sub(/\047$/, "", name); want = 1; next }
    /^Summary of results:$/ { name = "Total"; want = 1; next }
    want == 1 && /running 4\.2\.2\.x: / { users = $NF; want = 2; next }
    want == 2 && / upgraded$/ { up = $1; want = 3; next }
    want == 3 && / not upgraded \[/ { not = $1; err = $4; sub(/^\[/, "", err); want = 4; next }
    want == 4 && / upgrade not required$/ { print name, users, up, not, err, $1; want = 0 }'
}

# The same from the rendered page's counts table.
dom_counts() {
  sed -nE 's/.*<tr class="(server|total)"><th scope="row">([^<]*)<\/th><td class="n users">([0-9]+)<\/td><td class="n upgraded">([0-9]+)<\/td><td class="n not-upgraded">([0-9]+)<\/td><td class="n errors">([0-9]+)<\/td><td class="n not-required">([0-9]+)<\/td>.*/\2 \3 \4 \5 \6 \7/p' "$1"
}

contains() { grep -qF -- "$2" "$1" || fail "$(basename "$1"): missing: $2"; }
lacks() { ! grep -qF -- "$2" "$1" || fail "$(basename "$1"): must not hold: $2"; }

# --- 1. the demo run
bash demo/build_demo.sh "$work/demo.db"
run demo "$work/demo.db"
page=$(page_of demo)
reports=$(cd "$work/demo/reports" && ls Quorlen_*.csv | wc -l)
[ "$reports" -eq 3 ] || fail "demo: expected three reports beside the page, found $reports"
grep -qF "Summary page written: '$(basename "$page")'" "$work/demo/console.txt" ||
  fail "demo: the console does not show the page's creation"

browser --dump-dom "file://$page" >"$work/demo.dom" || fail "chromium failed: $(cat "$work/chromium.log")"
log_counts demo >"$work/demo.log-counts"
dom_counts "$work/demo.dom" >"$work/demo.dom-counts"
[ "$(wc -l <"$work/demo.log-counts")" -eq 4 ] || fail "demo: expected three servers and a total in the log"
diff -u "$work/demo.log-counts" "$work/demo.dom-counts" || fail "demo: the page's counts differ from the log's"

for name in "Fischer, Frank" "García, Gloria" "Jones, Jack" "Zoë Ångström" "Schmidt, Sven" "Ørsted, Åse" "Xu, Xia"; do
  contains "$work/demo.dom" "<td>$name</td>"
done
# Users who need no action are not listed.
for name in "Abbott, Anna" "Diaz, Diego" "Bobby" "Zimmer, Zeno"; do
  lacks "$work/demo.dom" "$name"
done
for csv in "$work"/demo/reports/Quorlen_*.csv; do
  contains "$work/demo.dom" "href=\"./$(basename "$csv")\""
done
contains "$work/demo.dom" '<td id="run-servers">ALL</td>'
contains "$work/demo.dom" '<td id="run-invokesync">no</td>'
lacks "$work/demo.dom" "<script"
echo "summary page of the demo: counts equal the log's, names and links present"

# --- 2. hostile display name, with -invokesync
hostile="<script>document.title='owned'</script> Tom & Jerry"
bash demo/build_demo.sh "$work/hostile.db"
sqlite3 "$work/hostile.db" "UPDATE UserConfig SET DisplayName = '${hostile//\'/\'\'}' WHERE Id = 1006;"
run hostile "$work/hostile.db" -invokesync
page=$(page_of hostile)
browser --dump-dom "file://$page" >"$work/hostile.dom" || fail "chromium failed: $(cat "$work/chromium.log")"
lacks "$work/hostile.dom" "<script"
contains "$work/hostile.dom" "<td>&lt;script&gt;document.title='owned'&lt;/script&gt; Tom &amp; Jerry</td>"
contains "$work/hostile.dom" "<title>Quorlen run summary "
log_counts hostile >"$work/hostile.log-counts"
dom_counts "$work/hostile.dom" >"$work/hostile.dom-counts"
diff -u "$work/hostile.log-counts" "$work/hostile.dom-counts" || fail "hostile: the page's counts differ from the log's"
filed=$(log_texts hostile | grep -c '^Completed processing invoke sync request for user ' || true)
failed=$(log_texts hostile | grep -c '^Error invoking sync request for user ' || true)
[ "$filed" -gt 0 ] || fail "hostile: no synchronisation request was filed"
contains "$work/hostile.dom" '<td id="run-invokesync">yes</td>'
contains "$work/hostile.dom" "<th scope=\"row\">Total</th><td class=\"n filed\">$filed</td><td class=\"n failed\">$failed</td>"
echo "summary page with a hostile name: shown as text, no script element; $filed requests filed, $failed failed"

# --- 3. screenshot of the demo's page
browser --window-size=1100,1720 --screenshot="$work/summary.png" "file://$(page_of demo)" >/dev/null ||
  fail "chromium screenshot failed: $(cat "$work/chromium.log")"
[ "$(head -c 8 "$work/summary.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "the screenshot is not a PNG"
[ "$(stat -c %s "$work/summary.png")" -gt 20000 ] || fail "the screenshot is nearly empty"
if [ "$update_screenshot" -eq 1 ]; then
  mkdir -p docs
  cp "$work/summary.png" docs/summary.png
  echo "docs/summary.png updated"
fi
echo "check_summary_page: OK"
