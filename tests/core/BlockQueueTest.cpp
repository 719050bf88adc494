#include <gtest/gtest.h>

#include <string>

#include "core/BlockQueue.h"

namespace tarqen::test {
namespace {

// Blocks come out in the order they went in, also across the drops of the
// taken ones, while the queue is never emptied.
TEST(BlockQueueTest, KeepsItsOrderWhileTakenBlocksAreDropped) {
    TBlockQueue queue;
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 3; ++i) queue.push_back(std::to_string(next++));
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(queue.front(), std::to_string(expected++));
            queue.pop_front();
        }
        ASSERT_EQ(queue.size(), static_cast<size_t>(next - expected));
        ASSERT_EQ(queue.back(), std::to_string(next - 1));
    }
    EXPECT_LT(queue.capacity(), static_cast<size_t>(next));  // the taken ones do not pile up
    while (!queue.empty()) {
        ASSERT_EQ(queue.front(), std::to_string(expected++));
        queue.pop_front();
    }
    EXPECT_EQ(expected, next);
}

}  // namespace
}  // namespace tarqen::test
