// The bound of a test's wait for work on another thread: long enough that a
// hang, not a slow machine, is what runs out, so a hang fails the test
// instead of blocking the run.
#pragma once

#include <chrono>
#include <cstdint>

constexpr std::chrono::milliseconds HangLimit{5000};
constexpr uint32_t HangLimitMs = HangLimit.count();
