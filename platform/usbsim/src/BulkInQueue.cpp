#include <usbsim/BulkInQueue.h>

#include <algorithm>
#include <cstring>

namespace usbsim {

void BulkInQueue::Append(Bytes block) {
    if (block.empty()) return;
    size_ += block.size();
    blocks_.push_back(std::move(block));
}

size_t BulkInQueue::Take(uint8_t* buffer, size_t capacity) {
    size_t taken = 0;
    while (taken < capacity && !blocks_.empty()) {
        const Bytes& front = blocks_.front();
        const size_t count = std::min(capacity - taken, front.size() - frontTaken_);
        std::memcpy(buffer + taken, front.data() + frontTaken_, count);
        taken += count;
        frontTaken_ += count;
        if (frontTaken_ == front.size()) {
            blocks_.pop_front();
            frontTaken_ = 0;
        }
    }
    size_ -= taken;
    return taken;
}

}  // namespace usbsim
