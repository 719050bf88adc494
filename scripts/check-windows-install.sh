#!/usr/bin/env bash
# The Windows install as users build against it: installs build-windows/ to a
# fresh prefix, links the user program with MinGW through libTARQEN.dll.a and a
# program with lld-link (MSVC's command line) through TARQEN.lib, and runs both
# under Wine. Expects WINEPREFIX and friends set by the caller.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

prefix=build-windows/install-check
rm -rf "$prefix"
cmake --install build-windows --prefix "$prefix" >/dev/null
cp "$prefix/bin/TARQEN.dll" "$prefix/"

x86_64-w64-mingw32-gcc-posix tests/install/consumer/Consumer.c -I"$prefix/include" -L"$prefix/lib" -lTARQEN \
  -o "$prefix/consumer-mingw.exe"
clang --target=x86_64-pc-windows-msvc -ffreestanding -I"$prefix/include" -c tests/install/msvc/Entry.c \
  -o "$prefix/entry.obj"
lld-link /entry:Entry /subsystem:console /nodefaultlib "$prefix/entry.obj" "$prefix/lib/TARQEN.lib" \
  /out:"$prefix/consumer-msvc.exe"

timeout 120 /usr/lib/wine/wine64 "$prefix/consumer-mingw.exe"
timeout 120 /usr/lib/wine/wine64 "$prefix/consumer-msvc.exe"
echo "check-windows-install: MinGW and MSVC import libraries OK"
