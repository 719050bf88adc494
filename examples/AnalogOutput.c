/* Analog output: a direct write of one channel, then a short streamed sine wave, timed. */
#include "Example.h"

#include <math.h>

/* Writes one output directly, then queues the same sine frame several times and plays it as a
   stream. The direct write comes first because it is refused with code 4 while a stream is open. */
#define FRAME_POINTS 1000
#define FRAMES 5

int main(void) {
    const uint32_t slot = FindDevice(0x4002);
    uint16_t frame[FRAME_POINTS];
    double hz = 10000.0, start, elapsed;
    int point, i;

    Check("DACDirect", DACDirect(slot, 0, 2048));
    printf("analog output: channel 0 written directly with 2048 counts (mid-scale)\n");

    /* Keeps values within the 0 to 4095 that DACOutputFrame accepts: point 0 gives 2048, point 250
       gives 4095 and point 750 gives 1. */
    for (point = 0; point < FRAME_POINTS; ++point)
        frame[point] = (uint16_t)(2048.0 + 2047.0 * sin(2.0 * 3.14159265358979 * point / FRAME_POINTS));
    Check("DACOutputOpen", DACOutputOpen(slot, &hz));
    start = Now();
    Check("DACOutputSetCount", DACOutputSetCount(slot, 1));
    for (i = 0; i < FRAMES; ++i) Check("DACOutputFrame", DACOutputFrame(slot, FRAME_POINTS, frame));
    Check("DACOutputStart", DACOutputStart(slot));
    Check("DACOutputClose", DACOutputClose(slot)); /* returns once every point has gone out */
    elapsed = Now() - start;
    printf("output stream: %d frames of a %d-point sine wave on 1 channel at %.1f Hz, played in %.2f s "
           "(%.0f points/s), closed\n",
           FRAMES, FRAME_POINTS, hz, elapsed, FRAMES * FRAME_POINTS / elapsed);
    return 0;
}
