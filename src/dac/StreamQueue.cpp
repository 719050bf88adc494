#include "dac/StreamQueue.h"

#include <cstring>
#include <utility>
#include <vector>

#include "support/CallerMemory.h"

#include "dac/StreamOutput.h"

namespace {

// The block a marked close queues when nothing else can carry the mark: one
// word, value 0, ending the point, the frame and the stream.
constexpr uint16_t EndOfStreamWord = DACWordEndOfStream | DACWordEndOfFrame | DACWordLastChannel;
const std::string EndOfStreamBlock{'\0', static_cast<char>(EndOfStreamWord >> 8)};

// Sets DACWordEndOfStream in the last word of a block (its high byte comes last).
void MarkEndOfStream(std::string& block) { block.back() = static_cast<char>(block.back() | DACByteEndOfStream); }

}  // namespace

size_t QueuedDACBlocks(const TDeviceData& device) {
    TDACDataLock lock(device);
    return device.DACData.size();
}

namespace {

// The marks and the value mask in a stream word's high byte (it comes second).
constexpr uint8_t HighByte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint64_t ValueMaskOfFourWords = 0x0FFF0FFF0FFF0FFFull;

// Flags `count` stream words at `bytes`, the first of them word `first` of a
// frame of `frameWords`: values masked, the last word of every point and of
// the frame marked. No division per word: the marks are set by stride.
void FlagWords(uint8_t* bytes, size_t count, size_t first, size_t wordsPerPoint, size_t frameWords) {
    const size_t size = 2 * count;
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= size; at += sizeof(uint64_t)) {
        uint64_t fourWords;
        std::memcpy(&fourWords, bytes + at, sizeof(fourWords));
        fourWords &= ValueMaskOfFourWords;
        std::memcpy(bytes + at, &fourWords, sizeof(fourWords));
    }
    for (at += 1; at < size; at += 2) bytes[at] &= HighByte(DACWordValueMask);
    for (size_t word = wordsPerPoint - 1 - first % wordsPerPoint; word < count; word += wordsPerPoint)
        bytes[2 * word + 1] |= HighByte(DACWordLastChannel);
    if (count != 0 && first + count == frameWords) bytes[size - 1] |= HighByte(DACWordEndOfFrame);
}

// One block being filled: the pending bytes at its head (first block only),
// then frame bytes from `frameOffset` on.
struct TBlockFill {
    std::string block;
    size_t head = 0;
    size_t frameOffset = 0;
};

}  // namespace

// The blocks are made and read before the queue changes, so a fault queues nothing.
void QueueFrame(TDeviceData& device, const uint16_t* callerFrame, size_t frameWords, size_t wordsPerPoint,
                TFrameWords form) {
    const std::string& pending = device.PendingDACData;
    const size_t total = pending.size() + 2 * frameWords;
    const size_t wholeBlocks = total / DACBlockSize;
    std::vector<TBlockFill> fills(wholeBlocks + 1);
    CallerReads reads;
    size_t frameOffset = 0;
    for (size_t i = 0; i < fills.size(); ++i) {
        TBlockFill& fill = fills[i];
        const size_t size = i < wholeBlocks ? DACBlockSize : total - wholeBlocks * DACBlockSize;
        if (i == 0) fill.block = pending;
        fill.head = fill.block.size();
        fill.frameOffset = frameOffset;
        fill.block.resize(size);
        reads.Add(fill.block.data() + fill.head, reinterpret_cast<const uint8_t*>(callerFrame) + frameOffset,
                  size - fill.head);
        frameOffset += size - fill.head;
    }
    reads.Commit();
    if (form == TFrameWords::Flagged)
        for (TBlockFill& fill : fills)
            FlagWords(reinterpret_cast<uint8_t*>(fill.block.data() + fill.head), (fill.block.size() - fill.head) / 2,
                      fill.frameOffset / 2, wordsPerPoint, frameWords);
    std::string rest = std::move(fills.back().block);
    {
        TDACDataLock lock(device);
        device.DACData.reserve(device.DACData.size() + wholeBlocks);
        for (size_t i = 0; i < wholeBlocks; ++i) device.DACData.push_back(std::move(fills[i].block));
    }
    WakeDACWorker(device, static_cast<LONG>(wholeBlocks));
    device.PendingDACData = std::move(rest);
}

LONG QueueStreamEnd(TDeviceData& device, TStreamEnd end) {
    LONG wakeUps = 1;
    {
        TDACDataLock lock(device);
        std::string& pending = device.PendingDACData;
        if (!pending.empty()) {
            if (end == TStreamEnd::Marked) MarkEndOfStream(pending);
            device.DACData.push_back(std::move(pending));
            ++wakeUps;
        } else if (end == TStreamEnd::Marked && device.DACData.empty()) {
            device.DACData.push_back(EndOfStreamBlock);
            ++wakeUps;
        } else if (end == TStreamEnd::Marked) {
            MarkEndOfStream(device.DACData.back());
        }
    }
    device.PendingDACData.clear();
    return wakeUps;
}
