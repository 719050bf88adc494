// The data a device holds for one IN pipe: the blocks as they were queued,
// taken from the front without moving the bytes behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include <usbsim/Types.h>

namespace usbsim {

class BulkInQueue {
public:
    void Append(Bytes block);
    bool Empty() const { return size_ == 0; }
    size_t Size() const { return size_; }
    // Moves up to `capacity` bytes into `buffer`, across block ends; returns the count.
    size_t Take(uint8_t* buffer, size_t capacity);

private:
    std::deque<Bytes> blocks_;
    size_t frontTaken_ = 0;  // bytes of the front block already taken
    size_t size_ = 0;        // bytes not taken yet
};

}  // namespace usbsim
