#!/usr/bin/env bash
# Builds the Debian package (a Release build in build-package/), checks its
# control data and contents with dpkg-deb, unpacks it into a temporary root
# and runs the unpacked program's -help.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build-package

fail() {
  echo "check_package: $*" >&2
  exit 1
}

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLEN_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}"
rm -f "$build"/quorlen_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

debs=("$build"/quorlen_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorlen-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

# The version the program itself shows names the package.
run_dir="$work/run"
mkdir -p "$run_dir"
status=0
(cd "$run_dir" && QUORLEN_REGISTRY="$work/registry.db" "$work/root/usr/bin/quorlen" -help \
  >"$work/help.out" 2>"$work/help.err") || status=$?
[ "$status" -eq 1 ] || fail "-help ended with $status, expected 1"
grep -q '^Usage: ' "$work/help.err" || fail "-help shows no usage text: $(cat "$work/help.err")"
grep -qF -- '-invokesync' "$work/help.err" || fail "-help does not show -invokesync"
[ -z "$(ls -A "$run_dir")" ] || fail "-help wrote files: $(ls -A "$run_dir")"
version=$(sed -nE '1s/^.* Version ([0-9.]+)$/\1/p' "$work/help.err")
[ -n "$version" ] || fail "no version in the banner: $(head -1 "$work/help.err")"
[ "$(basename "$deb")" = "quorlen_${version}_amd64.deb" ] || fail "package file $(basename "$deb") for version $version"

field() { dpkg-deb -f "$deb" "$1"; }
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I refuses the package"
[ "$(field Package)" = quorlen ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
names=$(sed -E 's/ *\([^)]*\)//g; s/, /\n/g' <<<"$depends")
for dep in unixodbc tdsodbc libc6 libstdc++6 libodbc2; do
  grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/quorlen ./usr/share/man/man1/quorlen.1.gz ./usr/share/doc/quorlen/README.md \
  ./usr/share/doc/quorlen/copyright ./usr/share/doc/quorlen/changelog.Debian.gz; do
  grep -qx -- "$path" <<<"$contents" || fail "$path missing from the package"
done
[ -x "$work/root/usr/bin/quorlen" ] || fail "the program is not executable"
cmp -s <(gzip -dc "$work/root/usr/share/man/man1/quorlen.1.gz") docs/quorlen.1 || fail "the manual page differs from docs/quorlen.1"
cmp -s "$work/root/usr/share/doc/quorlen/README.md" README.md || fail "the README differs"
warnings=$(man --warnings -l "$work/root/usr/share/man/man1/quorlen.1.gz" 2>&1 >/dev/null) || true
[ -z "$warnings" ] || fail "the packaged manual page: $warnings"

gzip -t "$work/root/usr/share/doc/quorlen/changelog.Debian.gz" || fail "the changelog is no gzip file"
gzip -dc "$work/root/usr/share/doc/quorlen/changelog.Debian.gz" | head -1 | grep -qF "quorlen ($version)" ||
  fail "the changelog does not start with version $version"

# lintian: no error, and no warning but those explained here.
bash scripts/install_packages.sh lintian
# Explained: the package's version is the program's own, without a Debian
# revision, so lintian takes it for a native package and asks for
# changelog.gz; the changelog is kept as Debian keeps a package's own
# changelog, changelog.Debian.gz, the name administrators look for.
allowed_warnings='^W: quorlen: wrong-name-for-changelog-of-native-package \[usr/share/doc/quorlen/changelog\.Debian\.gz\]$'
lint=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
errors=$(grep -E '^E: ' <<<"$lint" || true)
[ -z "$errors" ] || fail "lintian errors:
$errors"
warnings=$(grep -E '^W: ' <<<"$lint" | grep -vE "$allowed_warnings" || true)
[ -z "$warnings" ] || fail "lintian warnings:
$warnings"

# Installed for real: the driver registration, its idempotence and its
# removal on purge, once on a machine without a "SQL Server" driver and once
# with one that must stay as it was. The machine's own driver list comes
# back afterwards. CI runs this as root.
if [ "$(id -u)" -ne 0 ]; then
  echo "check_package: not root, installation not checked" >&2
else
  unset ODBCSYSINI ODBCINSTINI
  ini=$(odbcinst -j | sed -nE 's/^DRIVERS\.*: //p')
  [ -n "$ini" ] || fail "odbcinst names no driver list"
  saved="$work/odbcinst.ini.saved"
  had_ini=0
  if [ -e "$ini" ]; then cp -p "$ini" "$saved"; had_ini=1; fi
  restore() {
    if dpkg-query -W -f='${Status}' quorlen 2>/dev/null | grep -q 'install ok installed'; then
      apt-get purge -y -qq quorlen >/dev/null 2>&1 || true
    fi
    if [ "$had_ini" -eq 1 ]; then cp -p "$saved" "$ini"; else rm -f "$ini"; fi
    rm -rf "$work"
  }
  trap restore EXIT
  dpkg-query -W -f='${Status}' quorlen 2>/dev/null | grep -q 'install ok installed' &&
    fail "quorlen is installed already; remove it before the check"

  registered() { odbcinst -q -d | grep -qxF '[SQL Server]'; }
  install_deb() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null 2>&1 ||
      fail "apt-get install of the package failed"
  }
  purge_deb() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quorlen >/dev/null 2>&1 || fail "apt-get purge failed"
  }

  # No such driver yet: the package adds it, once, and takes it away again.
  if registered; then odbcinst -u -d -n "SQL Server" >/dev/null; fi
  registered && fail "the test machine's 'SQL Server' entry could not be taken away for the check"
  before=$(cat "$ini" 2>/dev/null || true)
  install_deb
  registered || fail "after installation, odbcinst -q -d lists no [SQL Server]"
  entry=$(odbcinst -q -d -n "SQL Server")
  grep -qE '^Driver *= */usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so$' <<<"$entry" ||
    fail "the registered driver is not FreeTDS's: $entry"
  grep -qE '^Description *=' <<<"$entry" || fail "the registered driver has no Description: $entry"
  [ -e /var/lib/quorlen/odbc-driver-added ] || fail "the installation did not note that it added the driver"
  # Configured again: still one entry, its usage count unchanged.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$(realpath "$deb")" >/dev/null 2>&1 ||
    fail "reinstalling the package failed"
  [ "$(grep -cxF '[SQL Server]' "$ini")" -eq 1 ] || fail "the entry is there more than once"
  [ "$(odbcinst -q -d -n "SQL Server")" = "$entry" ] || fail "reinstalling changed the entry"
  purge_deb
  registered && fail "after purge, odbcinst -q -d still lists [SQL Server]"
  [ ! -e /var/lib/quorlen ] || fail "after purge, /var/lib/quorlen is left"
  [ ! -e /usr/bin/quorlen ] || fail "after purge, /usr/bin/quorlen is left"
  [ "$(cat "$ini" 2>/dev/null || true)" = "$before" ] || fail "after purge the driver list differs from before:
$(diff <(echo "$before") "$ini" || true)"

  # A "SQL Server" driver of the machine's own stays exactly as it was.
  cat >"$work/own.ini" <<'INI'
[SQL Server]
Description = the machine's own
Driver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
INI
  odbcinst -i -d -f "$work/own.ini" >/dev/null
  before=$(cat "$ini")
  install_deb
  [ "$(cat "$ini")" = "$before" ] || fail "installation touched the existing 'SQL Server' entry"
  [ ! -e /var/lib/quorlen/odbc-driver-added ] || fail "installation noted an entry it did not add"
  purge_deb
  [ "$(cat "$ini")" = "$before" ] || fail "purge touched the existing 'SQL Server' entry"
  echo "check_package: installation registers the driver, purge takes it away, an existing entry stays"
fi

echo "check_package: OK ($(basename "$deb"): Depends: $depends)"
