/*
 * Keeps a device supplied with sample buffers from a thread that starts with the object and is
 * joined by its destructor; the byte count that readers raise through Consumed both reopens the
 * window and ends WaitConsumed.
 */
#include "Feeder.h"

#include <chrono>

namespace bench {

using namespace std::chrono;

Feeder::Feeder(usbsim::SimDevice& device, uint32_t bufferSize, uint32_t window, uint64_t bytesPerSecond)
    : device_(device),
      buffer_(bufferSize, 0x5A),
      window_(uint64_t{window} * bufferSize),
      bytesPerSecond_(bytesPerSecond),
      thread_([this] { Run(); }) {}

Feeder::~Feeder() {
    stop_ = true;
    Consumed(1);  // a wait ends only on a change of the count

    thread_.join();
}

void Feeder::Consumed(uint64_t bytes) {
    consumed_.fetch_add(bytes);
    consumed_.notify_all();
}

void Feeder::WaitConsumed(uint64_t bytes) const {
    for (uint64_t now = consumed_.load(); now < bytes; now = consumed_.load()) consumed_.wait(now);
}

void Feeder::Run() {
    uint64_t produced = 0;
    auto next = steady_clock::now();
    // 512-byte buffers at 1,000,000 bytes per second give 512,000 ns between buffers.
    const auto interval = bytesPerSecond_ ? nanoseconds(buffer_.size() * 1'000'000'000ull / bytesPerSecond_)
                                          : nanoseconds(0);
    while (!stop_) {
        if (trickle_) {
            std::this_thread::sleep_for(milliseconds(1));
        } else if (bytesPerSecond_) {
            // Each deadline follows from the one before, not from the present time, so a late wake
            // is made up and the average rate holds.
            next += interval;
            std::this_thread::sleep_until(next);
        } else if (const uint64_t taken = consumed_.load(); produced - taken >= window_) {
            consumed_.wait(taken);
            continue;
        }
        device_.QueueBulkIn(SamplePipe, buffer_);
        produced += buffer_.size();
    }
}

}  // namespace bench
