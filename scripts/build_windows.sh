#!/usr/bin/env bash
# Cross-builds the native Windows program build-windows/quorlen.exe and the
# Windows test programs with Debian's mingw-w64, installing the compiler,
# Wine (which runs the Windows checks) and GoogleTest's sources as needed.
# Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}

packages=(
  cmake make
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  googletest
  wine wine64
  locales
)
bash "$root/scripts/install_packages.sh" "${packages[@]}"

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUORLEN_WERROR=ON >/dev/null
cmake --build build-windows -j"$jobs" "$@"
# The zip: the program, the README with Windows line ends and their
# SHA-256 sums; CPack writes the zip's own SHA-256 beside it.
(cd build-windows && cpack -G ZIP >/dev/null)
echo "Built: $root/build-windows/quorlen.exe"
echo "Package: $(ls "$root"/build-windows/quorlen-*-win64.zip)"
