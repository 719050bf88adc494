#include "PacedSource.h"

#include <algorithm>
#include <chrono>

namespace usbsim {
namespace {

using Clock = std::chrono::steady_clock;

// How long the source sleeps when nothing is due or the host is behind.
constexpr auto Tick = std::chrono::milliseconds(2);

}  // namespace

void PacedSource::Start(std::weak_ptr<SimDevice> device, uint8_t pipe, double bytesPerSecond, Produce produce,
                        uint64_t totalBytes) {
    Stop();
    std::lock_guard lock(mutex_);
    stop_ = false;
    thread_ = std::thread(&PacedSource::Run, this, std::move(device), pipe, bytesPerSecond, std::move(produce),
                          totalBytes);
}

void PacedSource::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopRequested_.notify_all();
    if (!thread_.joinable()) return;
    // The source's own thread may drop the last reference to the device and so end here.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void PacedSource::Run(std::weak_ptr<SimDevice> weakDevice, uint8_t pipe, double bytesPerSecond, Produce produce,
                      uint64_t totalBytes) {
    const auto start = Clock::now();
    uint64_t queued = 0;
    std::unique_lock lock(mutex_);
    while (!stop_ && queued < totalBytes) {
        uint64_t due = queued + PacketBytes;
        if (bytesPerSecond > 0) {
            const std::chrono::duration<double> elapsed = Clock::now() - start;
            due = static_cast<uint64_t>(elapsed.count() * bytesPerSecond) / PacketBytes * PacketBytes;
        }
        due = std::min(due, totalBytes);
        auto device = weakDevice.lock();
        if (!device || !device->Attached()) return;
        const size_t waiting = device->BulkInQueued(pipe);
        if (due > queued && waiting < MaxQueuedBytes) {
            const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(due - queued, MaxQueuedBytes - waiting));
            const auto whole = static_cast<uint32_t>(
                std::min<uint64_t>(std::max(bytes / PacketBytes * PacketBytes, PacketBytes), totalBytes - queued));
            lock.unlock();
            produce(*device, whole);
            device.reset();
            lock.lock();
            queued += whole;
            continue;
        }
        device.reset();
        stopRequested_.wait_for(lock, Tick, [&] { return stop_; });
    }
}

}  // namespace usbsim
