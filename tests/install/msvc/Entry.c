/* A Windows program with no C runtime, linked as MSVC's linker links: its
   entry returns what GetDevices answers, 0 with no device. */
#include <TARQEN.h>

int Entry(void) {
    return (int)GetDevices();
}
