/* Digital I/O and counters: a write and a read of the ports, a counter in a mode with its
   count read back, and a frequency output with the rate obtained. */
#include "Example.h"

int main(void) {
    const uint32_t slot = FindDevice(0x8001);
    uint8_t outMask[4] = {0xFF, 0xFF, 0xFF, 0xFF}, outputs[4] = {0x01, 0x02, 0x04, 0x08}, inputs[4];
    uint16_t count = 0;
    double hz = 1000.0;

    Check("DIO_Configure", DIO_Configure(slot, 0, outMask, outputs));
    Check("DIO_WriteAll", DIO_WriteAll(slot, outputs));
    Check("DIO_ReadAll", DIO_ReadAll(slot, inputs));
    printf("digital: wrote %02X %02X %02X %02X to the 4 ports, read %02X %02X %02X %02X\n", outputs[0],
           outputs[1], outputs[2], outputs[3], inputs[0], inputs[1], inputs[2], inputs[3]);

    Check("CTR_8254ModeLoad", CTR_8254ModeLoad(slot, 0, 0, 2, 1000));
    Check("CTR_8254Read", CTR_8254Read(slot, 0, 0, &count));
    printf("counter: block 0 counter 0 in mode 2 (rate generator) loaded with 1000, reads %u\n", count);

    Check("CTR_StartOutputFreq", CTR_StartOutputFreq(slot, 0, &hz));
    printf("frequency output: asked for 1000 Hz on block 0, the counters give %.3f Hz\n", hz);
    return 0;
}
