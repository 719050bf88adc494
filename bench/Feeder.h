// Plays a device that acquires: a thread of its own queues buffers of one
// size on the device's sample pipe, either at most `window` buffers ahead of
// what its reader has taken (as fast as the reader goes) or at a fixed rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <usbsim/SimDevice.h>

namespace bench {

class Feeder {
public:
    static constexpr uint8_t SamplePipe = 0x86;

    // `bytesPerSecond` 0: windowed; else paced at that rate.
    Feeder(usbsim::SimDevice& device, uint32_t bufferSize, uint32_t window, uint64_t bytesPerSecond = 0);
    ~Feeder();
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    // The reader's side: `bytes` more taken.
    void Consumed(uint64_t bytes);
    // Returns once at least `bytes` were taken in all.
    void WaitConsumed(uint64_t bytes) const;
    uint64_t ConsumedBytes() const { return consumed_.load(); }
    // From now on one buffer a millisecond whatever was taken, so a reader's
    // last read completes while it ends.
    void Trickle() { trickle_ = true; }

private:
    void Run();

    usbsim::SimDevice& device_;
    const usbsim::Bytes buffer_;
    const uint64_t window_;
    const uint64_t bytesPerSecond_;
    std::atomic<uint64_t> consumed_{0};
    std::atomic<bool> trickle_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
