// Firmware of the 8254 counter blocks: mode and count of every counter as the
// host sent them, the selected gate and the gates armed for a wait. Counts
// read back as last loaded unless a test sets them. Gate events are reported
// by queueing the report on the device's bulk IN pipe (SimDevice::QueueBulkIn).
// Counter 2 of block 0, fed by counter 1, is the analog input's sample clock
// on the products with bulk analog input (SampleClockHz).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <usbsim/FirmwareModel.h>

namespace usbsim {

class Counters8254Model : public FirmwareModel {
public:
    explicit Counters8254Model(uint32_t blocks);

    struct Counter {
        std::optional<uint8_t> controlWord;  // the last control word, as received
        std::optional<uint16_t> load;        // the last count loaded
        uint16_t count = 0;                  // what a read returns
        bool running = false;                // counts down by one after every read of all counts
        bool counting = false;               // a count was loaded after the last mode word, which halts it
    };

    // Tests call these from their own thread, so they share a lock with Control.
    Counter CounterState(uint32_t block, uint32_t counter) const;
    void SetCount(uint32_t block, uint32_t counter, uint16_t count);
    void SetLatchedTail(uint8_t tail);  // the byte after the counts of a latched read
    void SetRunning(uint32_t block, uint32_t counter, bool running);
    // Reads of all counts answered so far; the wait ends once `reads` were
    // answered (true) or `limit` has passed (false).
    uint64_t AllCountsReads() const;
    bool WaitForAllCountsReads(uint64_t reads, std::chrono::milliseconds limit) const;
    // The rate of counter 2 of block 0 fed by counter 1 from a `rootClockHz`
    // clock while counter 1 counts in mode 2 and counter 2 in mode 3 (as a
    // frequency output leaves them), else 0.
    double SampleClockHz(double rootClockHz) const;
    std::optional<uint16_t> SelectedGate() const;
    std::optional<std::pair<uint8_t, uint8_t>> WaitGates() const;  // armed gates; empty once ended

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;

private:
    // The counter wValue names (block in the low byte, counter from the high
    // byte's select bits or its value), or nullptr outside the chip; mutex_ held.
    Counter* Addressed(uint16_t wValue, bool selectBits);
    // Every count, then the running counters count on; mutex_ held.
    Bytes ReadAllCounts();

    const uint32_t blocks_;
    mutable std::mutex mutex_;
    std::vector<Counter> counters_;
    uint8_t latchedTail_ = 0;
    uint64_t allCountsReads_ = 0;
    mutable std::condition_variable allCountsRead_;
    std::optional<uint16_t> selectedGate_;
    std::optional<std::pair<uint8_t, uint8_t>> waitGates_;
};

}  // namespace usbsim
