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
for path in ./usr/bin/quorlen ./usr/share/man/man1/quorlen.1.gz ./usr/share/doc/quorlen/README.md; do
  grep -qx -- "$path" <<<"$contents" || fail "$path missing from the package"
done
[ -x "$work/root/usr/bin/quorlen" ] || fail "the program is not executable"
cmp -s <(gzip -dc "$work/root/usr/share/man/man1/quorlen.1.gz") docs/quorlen.1 || fail "the manual page differs from docs/quorlen.1"
cmp -s "$work/root/usr/share/doc/quorlen/README.md" README.md || fail "the README differs"
warnings=$(man --warnings -l "$work/root/usr/share/man/man1/quorlen.1.gz" 2>&1 >/dev/null) || true
[ -z "$warnings" ] || fail "the packaged manual page: $warnings"

echo "check_package: OK ($(basename "$deb"): Depends: $depends)"
