#!/usr/bin/env bash
# Builds and tests everything: the Linux library, platform and test suites
# with gcc (build/) and with clang (build-clang/), then the Windows DLL
# (build-windows/) with its export check and a smoke run under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/install-deps.sh all

cmake -S . -B build -G Ninja -DTARQEN_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j8 --timeout 60

cmake -S . -B build-clang -G Ninja -DTARQEN_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang
ctest --test-dir build-clang --output-on-failure -j8 --timeout 60

cmake -S . -B build-windows -G Ninja -DTARQEN_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build-windows
python3 scripts/check-dll-exports.py x86_64-w64-mingw32-objdump \
  build-windows/src/TARQEN.dll build-windows/src/exports/ExportNames.txt

# A private Wine prefix; no Mono or Gecko prompts.
export WINEDEBUG=-all WINEPREFIX="$root/build-windows/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 /usr/lib/wine/wine64 wineboot --init
timeout 120 /usr/lib/wine/wine64 build-windows/src/tarqen_windows_smoke.exe
scripts/check-windows-install.sh
