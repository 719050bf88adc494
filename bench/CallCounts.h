// Counts, over the whole process, of heap allocations and of the system
// calls caller copies make (process_vm_readv/writev and getpid), so a
// benchmark can report them per operation.
#pragma once

#include <cstdint>

namespace bench {

struct CallCounts {
    uint64_t allocations = 0;
    uint64_t copyCalls = 0;

    CallCounts operator-(const CallCounts& earlier) const {
        return {allocations - earlier.allocations, copyCalls - earlier.copyCalls};
    }
};

CallCounts CurrentCallCounts();

}  // namespace bench
