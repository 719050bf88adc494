// The simulated devices a program names in its environment, for programs that
// reach the platform layer only through the Win32 functions (C, Python).
#pragma once

namespace usbsim {

class SimBus;

// The variable that names them: entries PID[:BINDING[:SERIAL]] separated by
// commas or spaces; PID and SERIAL in hex, BINDING "kernel" (the default) or
// "winusb". For example TARQEN_USBSIM_DEVICES="8004,8040:winusb:DEC0DE02".
constexpr const char* DevicesVariable = "TARQEN_USBSIM_DEVICES";

// Attaches them, self-running; an analog input reads a sine wave on every
// channel. An entry that cannot be read is reported on stderr and skipped.
void AttachEnvironmentDevices(SimBus& bus);

}  // namespace usbsim
