// The device's byte stream cut into blocks: whole blocks go to the queue for
// the worker, the rest waits in PendingDACData for the next frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/DeviceTable.h"
#include "support/Win32.h"

// Blocks waiting for the worker.
size_t QueuedDACBlocks(const TDeviceData& device);

enum class TFrameWords {
    Flagged,  // values masked, points and the frame marked
    Raw       // as the caller gave them
};

// Reads a frame of `frameWords` stream words from the caller straight into
// blocks behind the pending bytes (in one read), flags them when asked,
// queues every whole block and wakes the worker once per block. A fault in
// the caller's frame raises CallerFault and changes nothing.
void QueueFrame(TDeviceData& device, const uint16_t* callerFrame, size_t frameWords, size_t wordsPerPoint,
                TFrameWords form);

// How a close ends the stream.
enum class TStreamEnd {
    Marked,   // the last word of the stream gets DACWordEndOfStream
    Unmarked  // the stream ends as it stands
};

// Queues the end of the stream and empties PendingDACData; returns the
// worker's wake-ups it is owed: one per block appended, plus one to end on.
LONG QueueStreamEnd(TDeviceData& device, TStreamEnd end);
