#!/usr/bin/env bash
# What each speed device of the log and row paths gains on a survey: for
# every bench/devices/<device>.patch (the device taken out, nothing else
# changed), a build of this tree with the patch applied is surveyed side by
# side with the tree's own build by survey_bench.sh (QUORLEN_BENCH_COMPARE),
# in the same rounds, and the two are set beside the run-to-run spread.
#
#   bench/device_figures.sh [users] [sqlite|tds|both|all] [device ...]
#
# A device is a name from bench/devices or the path of any patch (such as
# bench/bounds/no-level4-lines.patch, a survey without its per-user lines:
# the most that any change to the log path could gain).
#
# Defaults: 300000 users, "sqlite" and "tds" at no reply delay (the
# production shape, where quorlen's own work weighs most), every device.
# QUORLEN_BENCH_RUNS (default 5) rounds per device. Per device and case it
# prints the fastest wall seconds with and without the device, the gain
# (without/with, fastest) and the processor seconds of each. The spread is
# measured the same way: a build of the unchanged tree ("same-build", run
# first) set beside the tree's own build; a device whose gain lies within
# that build's distance from 1 in the same case shows no gain in this run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
users=${1:-300000}
which_db=${2:-sqlite tds}
shift $(($# < 2 ? $# : 2))
devices=("$@")
if [ "${#devices[@]}" -eq 0 ]; then
  for p in "$root"/bench/devices/*.patch; do devices+=("$(basename "$p" .patch)"); done
fi
export QUORLEN_BENCH_RUNS=${QUORLEN_BENCH_RUNS:-5}
export QUORLEN_BENCH_TDS_DELAYS=${QUORLEN_BENCH_TDS_DELAYS:-0}
work=$(mktemp -d /tmp/quorlen-devices.XXXXXX)
trap 'rm -rf "$work"' EXIT

# One copy of the tree as it stands (tracked files, with their changes),
# built once and rebuilt per device: only the patched files compile again.
echo "== building each device's variant in $work"
mkdir -p "$work/src"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$work/src"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQUORLEN_TESTS=OFF -DQUORLEN_SANITIZE= >/dev/null
patch_of() { if [ -f "$1" ]; then echo "$1"; else echo "$root/bench/devices/$1.patch"; fi; }
for ((i = 0; i < ${#devices[@]}; i++)); do
  patch_file=$(patch_of "${devices[$i]}")
  [ -f "$patch_file" ] || { echo "no such device: ${devices[$i]}" >&2; exit 2; }
  devices[$i]=$(basename "${devices[$i]}" .patch)
  patch -s -d "$work/src" -p1 <"$patch_file"
  cmake --build "$work/build" -j2 --target quorlen >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
  cp "$work/build/quorlen" "$work/quorlen-without-${devices[$i]}"
  patch -s -R -d "$work/src" -p1 <"$patch_file"
done

results=()
# The control: the unchanged tree, built apart from the tree's own build.
cmake --build "$work/build" -j2 --target quorlen >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
cp "$work/build/quorlen" "$work/quorlen-without-same-build"
devices=(same-build "${devices[@]}")
declare -A control
for device in "${devices[@]}"; do
  for db in $which_db; do
    echo "== $device: $db, $users users"
    out=$work/bench-$device-$db.txt
    QUORLEN_BENCH_COMPARE=$work/quorlen-without-$device bash "$root/bench/survey_bench.sh" "$users" "$db" >"$out" 2>&1 ||
      { cat "$out"; exit 1; }
    grep -E '^(load|   report|   log)' "$out" | sed 's/^/   /'
    # The other build's table: case floor other o/flr quorlen q/flr o-MB
    # o-range cpu o-cpu q-range cpu q-cpu o/q.
    while read -r name _ _ _ _ _ _ o_range _ o_cpu q_range _ q_cpu gain; do
      if [ "$device" = same-build ]; then
        control[$name]=$gain
        verdict="the spread: $(awk -v g="$gain" 'BEGIN { d = g - 1; printf "%.2f", d < 0 ? -d : d }')"
      else
        verdict=$(awk -v g="$gain" -v c="${control[$name]}" 'BEGIN {
          d = g - 1; s = c - 1; if (d < 0) d = -d; if (s < 0) s = -s
          print (d > s ? (g > 1 ? "gains more than the spread" : "costs more than the spread") : "within the spread") }')
      fi
      results+=("$(printf "%-18s %-14s %-12s %-12s %5s   cpu %5s %5s   %s" "$device" "$name" \
        "$q_range" "$o_range" "$gain" "$q_cpu" "$o_cpu" "$verdict")")
    done < <(sed -n '/^== the other build/,/^==/p' "$out" | grep -E '^(sqlite|pg|tds)')
  done
done

echo "== per device: wall seconds fastest-slowest with it and without it, gain (without/with, fastest)," \
  "processor seconds with and without; same-build is the control"
printf "%-18s %-14s %-12s %-12s %5s\n" device case with without gain
for line in "${results[@]}"; do echo "$line"; done
