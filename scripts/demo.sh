#!/usr/bin/env bash
# Builds the library and runs the examples, one per subsystem, on simulated
# devices named in TARQEN_USBSIM_DEVICES (examples/DemoDevices.txt).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

examples=(Devices DigitalAndCounters AnalogInput AnalogOutput)

scripts/install-deps.sh linux
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target "${examples[@]/#/tarqen_example_}" >/dev/null

export TARQEN_USBSIM_DEVICES="$(cat examples/DemoDevices.txt)"
echo "simulated devices: $TARQEN_USBSIM_DEVICES"
for example in "${examples[@]}"; do
  "build/examples/tarqen_example_$example"
done
