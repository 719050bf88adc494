/* Lists what the library finds on the bus: one line per device with its product ID, serial
   number and binding (GetPipes answers only for WinUSB devices). */
#include <stdio.h>

#include <TARQEN.h>

int main(void) {
    uint32_t mask = GetDevices();
    uint32_t slot;
    for (slot = 0; slot < TARQEN_MAX_DEVICES; ++slot) {
        uint32_t pid = 0, pipes[8], pipeCount = 8;
        uint64_t serial = 0;
        if (!(mask & (1u << slot))) continue;
        if (QueryDeviceInfo(slot, &pid, NULL, NULL, NULL, NULL) != TARQEN_SUCCESS) return 1;
        if (GetDeviceSerialNumber(slot, &serial) != TARQEN_SUCCESS) return 1;
        printf("slot %lu pid %04lX serial %016llX %s\n", (unsigned long)slot, (unsigned long)pid,
               (unsigned long long)serial,
               GetPipes(slot, &pipeCount, pipes) == TARQEN_SUCCESS ? "winusb" : "kernel");
    }
    return 0;
}
