/* The first device: its product ID, its ports and what port 0 reads. */
#include <stdio.h>

#include <TARQEN.h>

int main(void) {
    uint32_t pid = 0, ports = 0, result;
    uint8_t inputs[32] = {0};
    result = QueryDeviceInfo(TARQEN_FIRST_DEVICE, &pid, NULL, NULL, &ports, NULL);
    if (result == TARQEN_SUCCESS && ports > 0) result = DIO_ReadAll(TARQEN_FIRST_DEVICE, inputs);
    if (result != TARQEN_SUCCESS) {
        printf("no device: result %lu\n", (unsigned long)result);
        return 1;
    }
    printf("first device: PID 0x%04lX, %lu ports, port 0 reads 0x%02X\n", (unsigned long)pid,
           (unsigned long)ports, inputs[0]);
    return 0;
}
