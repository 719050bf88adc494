#!/usr/bin/env bash
# Builds the library and runs the demo program on simulated devices.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/install-deps.sh linux
cmake -S . -B build -G Ninja
cmake --build build --target tarqen_demo
build/demo/tarqen_demo
