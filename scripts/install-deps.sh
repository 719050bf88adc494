#!/usr/bin/env bash
# Installs the build and test tools that are missing, and nothing else.
# Usage: scripts/install-deps.sh [linux|windows|all]   (default: all; all adds clang)
set -euo pipefail

want="${1:-all}"

# package:command pairs; a package is installed when its command is missing.
linux_tools=(
  cmake:cmake
  ninja-build:ninja
  g++:g++
  python3:python3
  binutils:nm
  pkg-config:pkg-config
)
clang_tools=(
  clang:clang++
)
windows_tools=(
  g++-mingw-w64-x86-64-posix:x86_64-w64-mingw32-g++-posix
  binutils-mingw-w64-x86-64:x86_64-w64-mingw32-objdump
  mingw-w64-tools:x86_64-w64-mingw32-widl
  wine64:/usr/lib/wine/wine64
  llvm:llvm-dlltool
  lld:lld-link
)
# Libraries without a command: package:file.
linux_libraries=(
  libgtest-dev:/usr/include/gtest/gtest.h
  libgmock-dev:/usr/include/gmock/gmock.h
  libbenchmark-dev:/usr/include/benchmark/benchmark.h
)

missing=()
need_command() {
  local package="${1%%:*}" command="${1#*:}"
  if [[ "$command" == /* ]]; then [[ -e "$command" ]] || missing+=("$package")
  else command -v "$command" >/dev/null 2>&1 || missing+=("$package"); fi
}

if [[ "$want" == linux || "$want" == all ]]; then
  for entry in "${linux_tools[@]}" "${linux_libraries[@]}"; do need_command "$entry"; done
fi
if [[ "$want" == all ]]; then
  for entry in "${clang_tools[@]}"; do need_command "$entry"; done
fi
if [[ "$want" == windows || "$want" == all ]]; then
  for entry in "${windows_tools[@]}"; do need_command "$entry"; done
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
