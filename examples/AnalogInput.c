/* Analog input: a scan in volts, a calibration from nominal values, and a continuous
   acquisition with a live line of samples, the rate and the buffers delivered.
   Usage: tarqen_example_analog_input [seconds of acquisition, default 3] */
#include "Example.h"

#include <stdatomic.h>

/* Runs one scan, loads a calibration, then streams samples for a set time. While streaming,
   OnBuffer runs on a library thread and publishes its totals and samples through these atomics,
   which main polls to redraw its status line. Each atomic is read separately, so one printed line
   may mix two buffers. */
static atomic_uint Buffers;
static atomic_ullong Samples;
static atomic_uint LastSamples[4];

static void TARQEN_CDECL OnBuffer(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
    uint32_t i;
    (void)Context;
    /* The final call passes a null pBuf and no samples, so it returns before touching the totals. */
    if (Flags & ContCallbackEnd) return;
    /* BufSize counts bytes; pBuf holds BufSize / 2 samples. */
    for (i = 0; i < 4 && i < BufSize / 2; ++i) atomic_store(&LastSamples[i], pBuf[i]);
    atomic_fetch_add(&Samples, BufSize / 2);
    atomic_fetch_add(&Buffers, 1);
}

int main(int argc, char** argv) {
    const uint32_t slot = FindDevice(0x8140);
    const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    const uint8_t ranges[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; /* -10 to +10 V */
    const struct timespec pause = {0, 250000000};
    double volts[16], hz = 100000.0, start, elapsed;
    uint32_t status = 0;

    Check("ADC_RangeAll", ADC_RangeAll(slot, ranges, 0));
    Check("ADC_SetScanLimits", ADC_SetScanLimits(slot, 0, 3));
    /* volts is indexed by channel number, so limits 0 to 3 fill its first four elements and leave
       the others unset. */
    Check("ADC_GetScanV", ADC_GetScanV(slot, volts));
    printf("scan: channels 0-3 at -10 to +10 V read %+.3f %+.3f %+.3f %+.3f V\n", volts[0], volts[1], volts[2],
           volts[3]);

    Check("ADC_SetCal", ADC_SetCal(slot, ":NORM:"));
    printf("calibration: nominal tables (:NORM:) loaded into the device\n");

    /* A 4096-byte buffer is 2048 samples, so 100000 samples/s fills about 49 a second; hz returns
       the rate obtained. */
    Check("ADC_BulkContinuousCallbackStartClocked",
          ADC_BulkContinuousCallbackStartClocked(slot, 4096, 8, 0, OnBuffer, &hz));
    start = Now();
    printf("continuous: started at %.0f samples/s, 4096-byte buffers, for %.1f s\n", hz, seconds);
    while ((elapsed = Now() - start) < seconds) {
        nanosleep(&pause, NULL);
        printf("\r  samples %5u %5u %5u %5u | %llu samples in %u buffers", atomic_load(&LastSamples[0]),
               atomic_load(&LastSamples[1]), atomic_load(&LastSamples[2]), atomic_load(&LastSamples[3]),
               (unsigned long long)atomic_load(&Samples), atomic_load(&Buffers));
        fflush(stdout);
    }
    /* Returns after the last callback, so the totals read below no longer change. */
    Check("ADC_BulkContinuousEnd", ADC_BulkContinuousEnd(slot, &status));
    /* Taken again because buffers can still arrive during the stop, and the average rate must
       cover that time too. */
    elapsed = Now() - start;
    printf("\ncontinuous: %u buffers, %llu samples in %.2f s (%.0f samples/s), status %lu\n",
           atomic_load(&Buffers), (unsigned long long)atomic_load(&Samples), elapsed,
           (double)atomic_load(&Samples) / elapsed, (unsigned long)status);
    return status != 0 || atomic_load(&Buffers) == 0;
}
