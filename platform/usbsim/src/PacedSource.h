// A device's own sample source: a thread that queues samples on an IN pipe by
// itself, at a given rate or, with none, as fast as the host takes them, until
// it is stopped or has queued the bytes it was started for. It queues whole
// 512-byte packets (the last one of a bounded run may be shorter) and keeps at
// most MaxQueuedBytes waiting, so a host that reads slowly holds the device
// back instead of growing its queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <usbsim/SimDevice.h>

namespace usbsim {

class PacedSource {
public:
    static constexpr uint32_t PacketBytes = 512;
    static constexpr size_t MaxQueuedBytes = 256 * 1024;
    static constexpr uint64_t Unbounded = UINT64_MAX;

    // Queues `bytes` of the device's next samples on the pipe (called on the source's thread).
    using Produce = std::function<void(SimDevice& device, uint32_t bytes)>;

    PacedSource() = default;
    PacedSource(const PacedSource&) = delete;
    PacedSource& operator=(const PacedSource&) = delete;
    ~PacedSource() { Stop(); }

    // Starts (or restarts) the thread for `totalBytes`; bytesPerSecond 0 = as fast as the host reads.
    void Start(std::weak_ptr<SimDevice> device, uint8_t pipe, double bytesPerSecond, Produce produce,
               uint64_t totalBytes = Unbounded);
    // Ends the thread; no sample is queued after it returns.
    void Stop();

private:
    void Run(std::weak_ptr<SimDevice> device, uint8_t pipe, double bytesPerSecond, Produce produce,
             uint64_t totalBytes);

    std::mutex mutex_;
    std::condition_variable stopRequested_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace usbsim
