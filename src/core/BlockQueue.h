// A first-in first-out queue of byte blocks whose front is taken without
// moving the blocks behind it: the taken ones are dropped in one go once they
// are half of the storage.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class TBlockQueue {
public:
    constexpr TBlockQueue() = default;

    bool empty() const { return head_ == blocks_.size(); }
    size_t size() const { return blocks_.size() - head_; }
    size_t capacity() const { return blocks_.capacity(); }
    std::string& front() { return blocks_[head_]; }
    std::string& back() { return blocks_.back(); }
    const std::string& back() const { return blocks_.back(); }

    void push_back(std::string block) { blocks_.push_back(std::move(block)); }
    void pop_front() {
        if (++head_ < MinDropped || 2 * head_ < blocks_.size()) return;
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    void swap(TBlockQueue& other) noexcept {
        blocks_.swap(other.blocks_);
        std::swap(head_, other.head_);
    }

private:
    static constexpr size_t MinDropped = 16;

    std::vector<std::string> blocks_;
    size_t head_ = 0;
};
