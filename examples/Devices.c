/* Device core: the devices on the bus, with name, serial number, ports and counters. */
#include "Example.h"

/* Scans the bus once and prints a line for each occupied slot in the returned mask. A failed query
   ends the program through Check, and an empty mask makes the exit code 1. */
int main(void) {
    uint32_t mask = GetDevices(), slot;
    printf("devices: slot mask 0x%08lX\n", (unsigned long)mask);
    for (slot = 0; slot < TARQEN_MAX_DEVICES; ++slot) {
        uint32_t pid = 0, nameSize = 63, ports = 0, counters = 0;
        uint64_t serial = 0;
        char name[64];
        if (!(mask & (1u << slot))) continue;
        Check("QueryDeviceInfo", QueryDeviceInfo(slot, &pid, &nameSize, name, &ports, &counters));
        Check("GetDeviceSerialNumber", GetDeviceSerialNumber(slot, &serial));
        /* The library stores no terminating zero; capping the index at 63 keeps this write inside
           name. */
        name[nameSize < 63 ? nameSize : 63] = '\0';
        printf("  slot %lu: PID 0x%04lX %-16s serial 0x%016llX, %lu ports, %lu counter chips\n", (unsigned long)slot,
               (unsigned long)pid, name, (unsigned long long)serial, (unsigned long)ports, (unsigned long)counters);
    }
    return mask == 0;
}
