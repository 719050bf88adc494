// Runs one case in a child process of its own, so a case that crashes or hangs
// is reported as such and cannot take the other cases with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ChildOutcome {
    bool returned = false;  // false: the child died (signal, or the hang limit's alarm)
    int signal = 0;
    uint32_t code = 0;
    bool sentNothing = false;

    std::string Describe() const;
};

// Runs `run` in a forked child that ends at the hang limit. `run` returns the
// operation's code and whether nothing reached the device.
ChildOutcome RunInChild(const std::function<std::pair<uint32_t, bool>()>& run);
