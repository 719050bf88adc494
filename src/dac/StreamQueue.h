// The device's byte stream cut into blocks: whole blocks go to the queue for
// the worker, the rest waits in PendingDACData for the next frame. Blocks the
// worker has sent come back to be filled again, so a running stream neither
// allocates nor clears a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DeviceTable.h"
#include "support/Win32.h"

// Blocks waiting for the worker; read without the queue's lock.
size_t QueuedDACBlocks(const TDeviceData& device);

enum class TFrameWords {
    Flagged,  // values masked, points and the frame marked
    Raw       // as the caller gave them
};

// Reads a frame of `frameWords` stream words from the caller straight into
// blocks behind the pending bytes (in one read), flags them there when asked,
// queues every whole block and wakes the worker if it waits. A fault in the
// caller's frame raises CallerFault and changes nothing.
void QueueFrame(TDeviceData& device, const uint16_t* callerFrame, size_t frameWords, size_t wordsPerPoint,
                TFrameWords form);

// How a close ends the stream.
enum class TStreamEnd {
    Marked,   // the last word of the stream gets DACWordEndOfStream
    Unmarked  // the stream ends as it stands
};

// Queues the end of the stream and empties PendingDACData.
void QueueStreamEnd(TDeviceData& device, TStreamEnd end);

// The worker's side: gives back `block`, the one it sent last, and moves the
// oldest queued block into it; false when the queue is empty.
bool TakeNextBlock(TDeviceData& device, std::string& block);

// Counts the worker as waiting, so that the next frame that queues a block
// wakes it; false, counting nothing, when a block is queued already.
bool StartWaiting(TDeviceData& device);

// At the worker's end: the blocks still queued are dropped unsent.
void DropQueuedBlocks(TDeviceData& device);

// The frame operations' own blocks: the pending bytes and the blocks they fill next.
void DropFrameBlocks(TDeviceData& device);
