// Every device with its product ID, from C++: the header is plain C with C linkage.
#include <cstdint>
#include <iostream>

#include <TARQEN.h>

int main() {
    const uint32_t mask = GetDevices();
    for (uint32_t slot = 0; slot < TARQEN_MAX_DEVICES; ++slot) {
        uint32_t pid = 0;
        if ((mask >> slot & 1) && QueryDeviceInfo(slot, &pid, nullptr, nullptr, nullptr, nullptr) == TARQEN_SUCCESS)
            std::cout << "slot " << slot << ": PID 0x" << std::hex << pid << std::dec << '\n';
    }
    return mask == 0;
}
