#!/bin/sh
# Builds one libFuzzer target with clang and runs it for a while.
#
#   fuzz/run.sh <target> <seconds> [libFuzzer options...]
#
# <target> names fuzz/<target>.cc (for example text_conversion_fuzzer). The
# growing corpus is kept in $FUZZ_BUILD_DIR/corpus/<target>, seeded from
# fuzz/corpus/<target> when that exists; crash inputs are written to
# $FUZZ_BUILD_DIR/crashes/<target>/. FUZZ_BUILD_DIR defaults to build-fuzz in
# the source tree; CXX defaults to clang++-14.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 <target> <seconds> [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
cxx=${CXX:-clang++-14}

if [ ! -f "$root/fuzz/$target.cc" ]; then
  echo "no such fuzz target: fuzz/$target.cc" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="${CC:-clang-14}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_SANITIZE=address -DQUORLEN_FUZZ=ON -DQUORLEN_TESTS=OFF >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target "$target"

corpus=$build/corpus/$target
crashes=$build/crashes/$target
mkdir -p "$corpus" "$crashes"
seeds=
if [ -d "$root/fuzz/corpus/$target" ]; then
  seeds=$root/fuzz/corpus/$target
fi

# shellcheck disable=SC2086 # $seeds is empty or one directory
exec "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$crashes/" "$@" "$corpus" $seeds
