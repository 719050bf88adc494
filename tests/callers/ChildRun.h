// Runs cases in child processes of their own, so a case that crashes or hangs
// is reported as such and cannot take the other cases with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ChildOutcome {
    bool returned = false;  // false: the child died (signal, or the hang limit's alarm)
    int signal = 0;
    uint32_t code = 0;
    bool sentNothing = false;

    std::string Describe() const;
};

// A case's run: the operation's code and whether nothing reached the device.
using ChildRun = std::function<std::pair<uint32_t, bool>()>;

// Runs each of `runs` in a forked child that ends at the hang limit, up to
// `parallel` children at a time; the outcomes in the order of `runs`.
std::vector<ChildOutcome> RunInChildren(const std::vector<ChildRun>& runs, size_t parallel);
