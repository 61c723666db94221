#!/usr/bin/env bash
# Keeps the operating-system seam a seam: no source outside port/ (tests,
# benchmarks and fuzz targets aside) includes a system or driver header, and
# no header of port/ brings one in for its callers. Keeps the layers too: no
# source includes a folder above its own, and the files of one folder include
# each other in no circle.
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

# Each folder includes only itself and the folders below it, always by the
# folder's own name: an include that climbs ("../log/...") or names a higher
# layer is refused, whether or not the build's include roots would find it.
declare -A below=(
  [port]="port"
  [platform]="platform port"
  [thread]="thread platform port"
  [log]="log thread platform port"
  [env]="env log thread platform port"
  [tagdata]="tagdata log thread platform port"
  [db]="db platform port"
  [cmdline]="cmdline"
  [app]="app cmdline tagdata db env log thread platform port"
)
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
for file in $(git ls-files '*.cc' '*.h' | grep -vE '^(tests|bench|fuzz)/' || true); do
  folder=${file%%/*}
  allowed=${below[$folder]:-}
  [ -n "$allowed" ] || continue
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    line=${hit%%:*}
    path=$(sed -nE "s|${include}.*|\1|p" <<<"${hit#*:}")
    case "/$path/" in
      */../*|*/./*)
        echo "$file:$line: include climbs out of its folder: \"$path\"" >&2
        status=1
        continue
        ;;
    esac
    top=${path%%/*}
    if [ "$top" = "$path" ] || [ -z "${below[$top]:-}" ]; then
      echo "$file:$line: include not named by its folder: \"$path\"" >&2
      status=1
    elif [[ " $allowed " != *" $top "* ]]; then
      echo "$file:$line: $folder/ includes the higher layer $top/: \"$path\"" >&2
      status=1
    fi
  done < <(grep -nE "$include" "$file" || true)
done

# Within a folder the files form layers too: taking x.h and x.cc as one
# unit, no unit reaches itself again through the units it includes, so each
# uses only what sits below it.
for folder in "${!below[@]}"; do
  edges=$(for file in $(git ls-files "$folder/*.cc" "$folder/*.h"); do
    grep -hE "$include" "$file" | sed -nE "s|${include}.*|\1|p" | grep "^$folder/" |
      sed -E "s|\.[a-z]+\$||; s|^|${file%.*} |" || true
  done)
  if [ -n "$edges" ] && ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null); then
    echo "$folder/: its files include each other in a circle:" >&2
    sed -nE 's/^tsort: -: input contains a loop:$/  circle:/p; s/^tsort: ([^-].*)$/    \1/p' <<<"$loops" >&2
    status=1
  fi
done

if [ "$status" -eq 0 ]; then echo "layers: no system header outside port/, no include above its layer, no circle in a folder"; fi
exit "$status"
