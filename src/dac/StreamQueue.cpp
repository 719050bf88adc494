#include "dac/StreamQueue.h"

#include <utility>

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

// The blocks are made before the queue changes, so a failure queues nothing.
void QueueFrame(TDeviceData& device, const std::string& words) {
    const std::string data = device.PendingDACData + words;
    TStringArray blocks;
    for (size_t start = 0; start + DACBlockSize <= data.size(); start += DACBlockSize)
        blocks.push_back(data.substr(start, DACBlockSize));
    std::string rest = data.substr(blocks.size() * DACBlockSize);
    {
        TDACDataLock lock(device);
        device.DACData.reserve(device.DACData.size() + blocks.size());
        for (std::string& block : blocks) device.DACData.push_back(std::move(block));
    }
    WakeDACWorker(device, static_cast<LONG>(blocks.size()));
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
