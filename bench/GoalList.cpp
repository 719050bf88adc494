// The goals, by the names Google Benchmark gives the runs.
#include <string>

#include "Goals.h"

namespace bench {
namespace {

using Test = Goal::Test;

// The counter that SetBytesProcessed yields, as GoalReporter appends it to a run's name.
const std::string Rate = ":bytes_per_second";

// Must match the name built from the registration: the ArgNames in order, then "/real_time" from
// UseRealTime, as in "BM_Continuous_Library/bytes:65536/devices:8/real_time". It carries no
// figure, so the caller appends one.
std::string Continuous(const char* side, int bytes, int devices) {
    return "BM_Continuous_" + std::string(side) + "/bytes:" + std::to_string(bytes) +
           "/devices:" + std::to_string(devices) + "/real_time";
}

// Unlike Continuous, this includes the figure. "/iterations:1" comes from the fixed Iterations(1)
// of the registration and stands before "/real_time".
std::string Paced(const char* side, int bytes) {
    return "BM_ContinuousAt1MBps_" + std::string(side) + "/bytes:" + std::to_string(bytes) +
           "/iterations:1/real_time:core_percent";
}

std::string BulkAcquire(const char* side, int bytes) {
    return "BM_BulkAcquire_" + std::string(side) + "/bytes:" + std::to_string(bytes) + "/real_time" + Rate;
}

// A name here that matches no run gives no error: PrintGoals just leaves that goal out. Renaming a
// benchmark, or changing its arguments or time mode, therefore has to be repeated here.
std::vector<Goal> MakeGoals() {
    std::vector<Goal> goals;
    for (const char* path : {"KernelDriver", "WinUSB"}) {
        const std::string library = "BM_VendorRead_Library_" + std::string(path);
        const std::string platform = "BM_VendorRead_Platform_" + std::string(path);
        // Times are compared as reported, without conversion, so the bound is in the time unit of
        // the benchmark's registration.
        goals.push_back({std::string("vendor read, ") + path + ": own time per request (us)", library + ":time",
                         platform + ":time", Test::ExcessAtMost, 1.25});
        goals.push_back({std::string("vendor read, ") + path + ": allocations beyond the platform's",
                         library + ":allocs", platform + ":allocs", Test::ExcessAtMost, 1});
        goals.push_back({std::string("vendor read, ") + path + ": caller-copy system calls (2 buffers)",
                         library + ":copysyscalls", platform + ":copysyscalls", Test::ExcessAtMost, 2});
    }
    // With no baseline the count itself is held against the bound: a median of 1 meets it, 2 does
    // not.
    goals.push_back({"DIO_ReadAll: caller-copy system calls (1 buffer)",
                     "BM_DigitalReadAll_Library_KernelDriver:copysyscalls", "", Test::ExcessAtMost, 1});
    for (int bytes : {512, 4096, 65536, 1 << 20})
        goals.push_back({"continuous, " + std::to_string(bytes) + " B, 1 device: rate / simulator alone",
                         Continuous("Library", bytes, 1) + Rate, Continuous("Simulator", bytes, 1) + Rate,
                         Test::RatioAtLeast, 0.8});
    for (int devices : {8, 32})
        goals.push_back({"continuous, 64 KiB, " + std::to_string(devices) + " devices: rate / simulator alone",
                         Continuous("Library", 65536, devices) + Rate, Continuous("Simulator", 65536, devices) + Rate,
                         Test::RatioAtLeast, 0.8});
    // Both sides are the library's own runs, so this shows how cost grows with devices: 500 ns per
    // KiB on 32 against 400 on one gives 1.25, which is just met.
    goals.push_back({"continuous, 64 KiB: CPU per byte, 32 devices / 1 device",
                     Continuous("Library", 65536, 32) + ":cpu_ns_per_KiB",
                     Continuous("Library", 65536, 1) + ":cpu_ns_per_KiB", Test::RatioAtMost, 1.25});
    // The excess is in percentage points of one core: 3.5 for the library against 2 for the
    // simulator is 1.5, within the bound.
    goals.push_back({"continuous at 1 MB/s, 512 B: % of a core beyond the simulator's", Paced("Library", 512),
                     Paced("Simulator", 512), Test::ExcessAtMost, 2});
    goals.push_back({"continuous at 1 MB/s, 4 KiB: % of a core beyond the simulator's", Paced("Library", 4096),
                     Paced("Simulator", 4096), Test::ExcessAtMost, 1});
    // These shifts appear in the names as plain numbers, 65536 and 8388608.
    for (int bytes : {64 << 10, 8 << 20})
        goals.push_back({"bulk acquisition, " + std::to_string(bytes) + " B: rate / simulator alone",
                         BulkAcquire("Library", bytes), BulkAcquire("Simulator", bytes), Test::RatioAtLeast, 0.9});
    // The suffixes differ because the library side uses manual time while the memcpy side is
    // registered with no time mode, so its rate is taken over CPU time. A bound of 0.25 lets
    // queueing take up to four times as long as the copy.
    goals.push_back({"frame queueing, 64,000 B: rate / memcpy", "BM_FrameQueue_Library/manual_time" + Rate,
                     "BM_FrameQueue_Memcpy" + Rate, Test::RatioAtLeast, 0.25});
    goals.push_back({"output drain: rate / simulator alone", "BM_FrameDrain_Library/real_time" + Rate,
                     "BM_FrameDrain_Simulator/real_time" + Rate, Test::RatioAtLeast, 0.9});
    return goals;
}

}  // namespace

// The list is built on the first call, which must come after this file's static Rate has been
// constructed; a call from main does. The reference stays valid for later callers.
const std::vector<Goal>& Goals() {
    static const std::vector<Goal> goals = MakeGoals();
    return goals;
}

}  // namespace bench
