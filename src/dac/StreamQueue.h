// The device's byte stream cut into blocks: whole blocks go to the queue for
// the worker, the rest waits in PendingDACData for the next frame.
#pragma once

#include <string>

#include "core/DeviceTable.h"
#include "support/Win32.h"

// Blocks waiting for the worker.
size_t QueuedDACBlocks(const TDeviceData& device);

// Appends a frame's stream words behind the pending bytes, queues every whole
// block and wakes the worker once per block.
void QueueFrame(TDeviceData& device, const std::string& words);

// How a close ends the stream.
enum class TStreamEnd {
    Marked,   // the last word of the stream gets DACWordEndOfStream
    Unmarked  // the stream ends as it stands
};

// Queues the end of the stream and empties PendingDACData; returns the
// worker's wake-ups it is owed: one per block appended, plus one to end on.
LONG QueueStreamEnd(TDeviceData& device, TStreamEnd end);
