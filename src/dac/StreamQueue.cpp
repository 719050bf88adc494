#include "dac/StreamQueue.h"

#include <array>
#include <utility>

#include "support/CallerMemory.h"

#include "dac/StreamOutput.h"
#include "dac/StreamWords.h"

namespace {

// The block a marked close queues when nothing else can carry the mark: one
// word, value 0, ending the point, the frame and the stream.
constexpr uint16_t EndOfStreamWord = DACWordEndOfStream | DACWordEndOfFrame | DACWordLastChannel;
const std::string EndOfStreamBlock{'\0', static_cast<char>(EndOfStreamWord >> 8)};

// Sets DACWordEndOfStream in the last word of a block (its high byte comes last).
void MarkEndOfStream(std::string& block) { block.back() = static_cast<char>(block.back() | DACByteEndOfStream); }

// Most blocks one frame fills: its whole blocks and the rest, behind pending bytes.
constexpr size_t MaxFrameBytes = size_t{2} * DACMaxFramePoints * DACMaxChannels;
constexpr size_t MaxFrameBlocks = (DACBlockSize - 2 + MaxFrameBytes) / DACBlockSize + 1;

// How often a thread tries the queue's lock before it waits for it.
constexpr int QueueLockAttempts = 32;

// A spin-wait hint to the processor between two tries.
void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Serializes each worker's end with the frames and closes of its slot.
std::mutex QueueHoldLocks[MaxDevices];

// Guard each slot's DACData, bDACWorkerWaiting and the block lists the worker gives back.
std::mutex QueueLocks[MaxDevices];

// Under the queue's lock; a release store, not a locked one, as the readers
// only look whether blocks wait (or how many, for the frames' limit).
void SetQueuedCount(TDeviceData& device) {
    device.DACQueuedBlocks.store(static_cast<uint32_t>(device.DACData.size()), std::memory_order_release);
}

// The blocks one frame fills, in stream order: the first holds the pending
// bytes (when there are any) and the frame's words from `From(0)` on.
class TFrameBlocks {
public:
    TFrameBlocks(TDeviceData& device, size_t frameBytes)
        : device_(device),
          head_(device.PendingDACData.size()),
          total_(head_ + frameBytes),
          count_((total_ + DACBlockSize - 1) / DACBlockSize) {
        for (size_t i = 0; i < count_; ++i) {
            blocks_[i] = i == 0 && head_ != 0 ? std::move(device.PendingDACData) : FreeBlock();
            blocks_[i].resize(i < Whole() ? DACBlockSize : total_ % DACBlockSize);
        }
    }
    // A refused frame leaves the pending bytes as they were and keeps its blocks for the next.
    ~TFrameBlocks() {
        if (handedOver_) return;
        size_t i = 0;
        if (head_ != 0) {
            blocks_[0].resize(head_);
            device_.PendingDACData = std::move(blocks_[0]);
            i = 1;
        }
        for (; i < count_; ++i) device_.DACFreeBlocks.push_back(std::move(blocks_[i]));
    }
    TFrameBlocks(const TFrameBlocks&) = delete;
    TFrameBlocks& operator=(const TFrameBlocks&) = delete;

    size_t Count() const { return count_; }
    size_t Whole() const { return total_ / DACBlockSize; }
    // Where the frame's bytes go in block i, and how many.
    uint8_t* From(size_t i) { return reinterpret_cast<uint8_t*>(blocks_[i].data()) + (i == 0 ? head_ : 0); }
    size_t FrameBytesIn(size_t i) const { return blocks_[i].size() - (i == 0 ? head_ : 0); }

    // Queues the whole blocks and makes the rest the pending bytes; true when the worker waits to be woken.
    bool HandOver() {
        handedOver_ = true;
        std::string rest = total_ % DACBlockSize ? std::move(blocks_[count_ - 1]) : std::string();
        bool wake = false;
        {
            TDACDataLock lock(device_);
            for (size_t i = 0; i < Whole(); ++i) device_.DACData.push_back(std::move(blocks_[i]));
            SetQueuedCount(device_);
            if (Whole() != 0 && device_.bDACWorkerWaiting) {
                device_.bDACWorkerWaiting = false;
                wake = true;
            }
            for (std::string& spare : device_.DACSpareBlocks) device_.DACFreeBlocks.push_back(std::move(spare));
            device_.DACSpareBlocks.clear();
        }
        device_.PendingDACData = std::move(rest);
        return wake;
    }

private:
    std::string FreeBlock() {
        TStringArray& free = device_.DACFreeBlocks;
        if (free.empty()) {
            std::string block;
            block.reserve(DACBlockSize);
            return block;
        }
        std::string block = std::move(free.back());
        free.pop_back();
        return block;
    }

    TDeviceData& device_;
    const size_t head_;
    const size_t total_;
    const size_t count_;
    std::array<std::string, MaxFrameBlocks> blocks_;
    bool handedOver_ = false;
};

}  // namespace

TDACDataLock::TDACDataLock(const TDeviceData& device) : mutex_(QueueLocks[&device - DeviceTable]) {
    for (int attempt = 0; attempt < QueueLockAttempts; ++attempt) {
        if (mutex_.try_lock()) return;
        PauseBriefly();
    }
    mutex_.lock();
}

TQueueHold::TQueueHold(const TDeviceData& device) : device_(device), lock_(QueueHoldLocks[&device - DeviceTable]) {}

size_t QueuedDACBlocks(const TDeviceData& device) { return device.DACQueuedBlocks.load(std::memory_order_acquire); }

// Every block is read and flagged before the queue changes, so a fault queues
// nothing; each is flagged right after its read, while it is in the cache.
void QueueFrame(TDeviceData& device, const uint16_t* callerFrame, size_t frameWords, size_t wordsPerPoint,
                TFrameWords form) {
    const TQueueHold hold(device);
    if (!hold.Open()) return;
    TFrameBlocks blocks(device, 2 * frameWords);
    const TFrameMarks marks(wordsPerPoint, frameWords);
    for (size_t i = 0, first = 0; i < blocks.Count(); first += blocks.FrameBytesIn(i) / 2, ++i) {
        ReadCallerMemory(blocks.From(i), callerFrame + first, blocks.FrameBytesIn(i));
        if (form == TFrameWords::Flagged) marks.Apply(blocks.From(i), blocks.FrameBytesIn(i) / 2, first);
    }
    if (blocks.HandOver()) WakeDACWorker(device);
}

void QueueStreamEnd(TDeviceData& device, TStreamEnd end) {
    const TQueueHold hold(device);
    if (hold.Open()) {
        TDACDataLock lock(device);
        std::string& pending = device.PendingDACData;
        if (!pending.empty()) {
            if (end == TStreamEnd::Marked) MarkEndOfStream(pending);
            device.DACData.push_back(std::move(pending));
        } else if (end == TStreamEnd::Marked && device.DACData.empty()) {
            device.DACData.push_back(EndOfStreamBlock);
        } else if (end == TStreamEnd::Marked) {
            MarkEndOfStream(device.DACData.back());
        }
        SetQueuedCount(device);
    }
    DropFrameBlocks(device);
}

bool TakeNextBlock(TDeviceData& device, std::string& block) {
    TDACDataLock lock(device);
    if (block.capacity() >= DACBlockSize) device.DACSpareBlocks.push_back(std::move(block));
    block.clear();
    TBlockQueue& queue = device.DACData;
    device.bDACWorkerWaiting = false;
    if (queue.empty()) return false;
    block = std::move(queue.front());
    queue.pop_front();
    SetQueuedCount(device);
    return true;
}

bool StartWaiting(TDeviceData& device) {
    TDACDataLock lock(device);
    device.bDACWorkerWaiting = device.DACData.empty();
    return device.bDACWorkerWaiting;
}

void DropQueuedBlocks(TDeviceData& device) {
    TDACDataLock lock(device);
    TBlockQueue().swap(device.DACData);
    TStringArray().swap(device.DACSpareBlocks);
    SetQueuedCount(device);
    device.bDACWorkerWaiting = false;
}

void DropFrameBlocks(TDeviceData& device) {
    std::string().swap(device.PendingDACData);
    TStringArray().swap(device.DACFreeBlocks);
}
