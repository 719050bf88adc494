/* A user's program: with no device attached it finds none. */
#include <stdio.h>

#include <TARQEN.h>

int main(void) {
    uint32_t mask = GetDevices();
    uint32_t first = ResolveDeviceIndex(TARQEN_FIRST_DEVICE);
    printf("devices 0x%08lX, first device 0x%08lX\n", (unsigned long)mask, (unsigned long)first);
    return mask == 0 && first == TARQEN_NO_DEVICE ? 0 : 1;
}
