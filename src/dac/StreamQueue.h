// The device's byte stream cut into blocks: whole blocks go to the queue for
// the worker, the rest waits in PendingDACData for the next frame. Blocks the
// worker has sent come back to be filled again, so a running stream neither
// allocates nor clears a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/DeviceTable.h"
#include "support/Win32.h"

// Keeps the slot's queue and its semaphore from being dropped and closed
// while it lives: a worker that ends does both under a hold of its own, so a
// frame, a close or a wake-up never reaches a queue or a handle it has done
// with. Open() is false once it has; then the queue may not be touched.
class TQueueHold {
public:
    explicit TQueueHold(const TDeviceData& device);
    bool Open() const { return device_.hDACDataSem != 0; }

private:
    const TDeviceData& device_;
    std::lock_guard<std::mutex> lock_;
};

// Blocks waiting for the worker; read without the queue's lock.
size_t QueuedDACBlocks(const TDeviceData& device);

enum class TFrameWords {
    Flagged,  // values masked, points and the frame marked
    Raw       // as the caller gave them
};

// Reads a frame of `frameWords` stream words from the caller straight into
// blocks behind the pending bytes (one read a block), flags them there when asked,
// queues every whole block and wakes the worker if it waits. A fault in the
// caller's frame raises CallerFault and changes nothing. A frame that finds
// the worker ended (its device was lost) changes nothing either.
void QueueFrame(TDeviceData& device, const uint16_t* callerFrame, size_t frameWords, size_t wordsPerPoint,
                TFrameWords form);

// How a close ends the stream.
enum class TStreamEnd {
    Marked,   // the last word of the stream gets DACWordEndOfStream
    Unmarked  // the stream ends as it stands
};

// Queues the end of the stream (unless the worker has ended) and empties PendingDACData.
void QueueStreamEnd(TDeviceData& device, TStreamEnd end);

// The worker's side: gives back `block`, the one it sent last, and moves the
// oldest queued block into it; false when the queue is empty.
bool TakeNextBlock(TDeviceData& device, std::string& block);

// Counts the worker as waiting, so that the next frame that queues a block
// wakes it; false, counting nothing, when a block is queued already.
bool StartWaiting(TDeviceData& device);

// At the worker's end, under its hold: the blocks still queued are dropped unsent.
void DropQueuedBlocks(TDeviceData& device);

// The frame operations' own blocks: the pending bytes and the blocks they fill next.
void DropFrameBlocks(TDeviceData& device);
