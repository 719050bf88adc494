// The output-stream worker: takes the queued blocks of one device in order
// and writes each to bulk pipe 0x02, starting the output after the prefill.
#pragma once

#include <cstdint>

#include "core/DeviceTable.h"
#include "support/Thread.h"

class TDACWorker : public TThread {
public:
    int32_t Index = 0;  // the resolved device index of the stream

protected:
    DWORD Run() override;

private:
    // Waits, the queue being empty, until a block may be there or the worker
    // is told to end (at most until the lost-stream check is due). While the
    // queue stayed empty only briefly the last time, it looks at the queue's
    // count for a short while before it sleeps, so that blocks coming close
    // together wake no thread; blocks coming far apart are slept for at once.
    // False when the wait failed.
    bool AwaitBlocks(TDeviceData& device);

    bool lookFirst_ = true;
};

// Creates the queue's semaphore and starts the slot's worker.
// False, with nothing left behind, when a kernel object cannot be made.
bool StartDACWorker(uint32_t DeviceIndex);

// Tells the slot's worker that its stream ends, wakes it, waits for it to
// end and frees it.
void EndDACWorker(uint32_t DeviceIndex);

// Ends the worker of a stream that was never closed because its device was
// lost: its blocks are dropped unsent and the stream state is reset.
void DiscardLostStream(uint32_t DeviceIndex);
