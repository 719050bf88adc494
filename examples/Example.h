/* What the examples share: finding their device, reporting a failed call and the time. */
#ifndef TARQEN_EXAMPLE_H
#define TARQEN_EXAMPLE_H

#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <TARQEN.h>

/* The slot of the first device with this product ID; exits when there is none. */
static inline uint32_t FindDevice(uint32_t productId) {
    uint32_t mask = GetDevices(), slot;
    for (slot = 0; slot < TARQEN_MAX_DEVICES; ++slot) {
        uint32_t pid = 0;
        if ((mask & (1u << slot)) && QueryDeviceInfo(slot, &pid, NULL, NULL, NULL, NULL) == TARQEN_SUCCESS &&
            pid == productId)
            return slot;
    }
    fprintf(stderr, "no device with product ID 0x%04lX (see TARQEN_USBSIM_DEVICES)\n", (unsigned long)productId);
    exit(1);
}

/* Exits with a message when an operation failed. */
static inline void Check(const char* operation, uint32_t result) {
    if (result == TARQEN_SUCCESS) return;
    fprintf(stderr, "%s failed with %lu\n", operation, (unsigned long)result);
    exit(1);
}

/* Seconds on the monotonic clock. */
static inline double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec / 1e9;
}

#endif
