// Counts, over the whole process, of heap allocations, of the platform's
// caller-copy calls (Read/WriteProcessMemory and their region forms), and of
// the system calls those copies can make (process_vm_readv/writev, getpid;
// none where the platform copies in user space), so a benchmark can report
// them per operation.
#pragma once

#include <cstdint>

namespace bench {

struct CallCounts {
    uint64_t allocations = 0;
    uint64_t copies = 0;
    uint64_t copySystemCalls = 0;

    CallCounts operator-(const CallCounts& earlier) const {
        return {allocations - earlier.allocations, copies - earlier.copies,
                copySystemCalls - earlier.copySystemCalls};
    }
};

CallCounts CurrentCallCounts();

}  // namespace bench
