#include <usbsim/models/Counters8254.h>

#include "ByteOrder.h"

namespace usbsim {
namespace {

constexpr uint8_t ReadRequest = 0x20;
constexpr uint8_t ModeRequest = 0x21;
constexpr uint8_t LoadRequest = 0x22;
constexpr uint8_t ModeLoadRequest = 0x23;
constexpr uint8_t SelectGateRequest = 0x24;
constexpr uint8_t ReadAllRequest = 0x25;
constexpr uint8_t ReadLatchedRequest = 0x26;
constexpr uint8_t SetWaitGatesRequest = 0x27;
constexpr uint8_t EndWaitGatesRequest = 0x29;

constexpr uint32_t CountersPerBlock = 3;
constexpr uint8_t ModeBits = 0x0E;  // of a control word: the mode times 2
constexpr uint8_t RateGeneratorMode = 2 << 1;
constexpr uint8_t SquareWaveMode = 3 << 1;
// Drops the two counter select bits: control word 0xB4 reads back as 0x34.
constexpr uint8_t StatusBits = 0x3F;  // read-back status: counting, mode and load bits of the control word

struct ProductBlocks {
    uint16_t firstId;
    uint16_t lastId;
    uint32_t blocks;
};

// ID ranges include both ends; an ID in none of them gets no model.
constexpr ProductBlocks BlocksByProduct[] = {
    {0x8001, 0x8001, 3}, {0x8006, 0x8006, 2}, {0x8020, 0x8020, 5},
    {0x8040, 0x805F, 1}, {0x8140, 0x815F, 1},
};

[[maybe_unused]] const bool Registered = [] {
    RegisterModelFactory([](uint16_t productId) -> std::shared_ptr<FirmwareModel> {
        for (const auto& product : BlocksByProduct)
            if (product.firstId <= productId && productId <= product.lastId)
                return std::make_shared<Counters8254Model>(product.blocks);
        return nullptr;
    });
    return true;
}();

}  // namespace

// The counters lie in one flat vector, block after block: counter 2 of block 1 is at index 5.
Counters8254Model::Counters8254Model(uint32_t blocks) : blocks_(blocks), counters_(blocks * CountersPerBlock) {}

Counters8254Model::Counter Counters8254Model::CounterState(uint32_t block, uint32_t counter) const {
    std::lock_guard lock(mutex_);
    // at() throws for an index past the last counter, unlike host requests, which Addressed()
    // turns away.
    return counters_.at(block * CountersPerBlock + counter);
}

void Counters8254Model::SetCount(uint32_t block, uint32_t counter, uint16_t count) {
    std::lock_guard lock(mutex_);
    counters_.at(block * CountersPerBlock + counter).count = count;
}

void Counters8254Model::SetLatchedTail(uint8_t tail) {
    std::lock_guard lock(mutex_);
    latchedTail_ = tail;
}

void Counters8254Model::SetRunning(uint32_t block, uint32_t counter, bool running) {
    std::lock_guard lock(mutex_);
    counters_.at(block * CountersPerBlock + counter).running = running;
}

uint64_t Counters8254Model::AllCountsReads() const {
    std::lock_guard lock(mutex_);
    return allCountsReads_;
}

bool Counters8254Model::WaitForAllCountsReads(uint64_t reads, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // reads is compared with the running total, so a caller that wants a new read asks for more
    // than AllCountsReads() gave.
    return allCountsRead_.wait_for(lock, limit, [&] { return allCountsReads_ >= reads; });
}

double Counters8254Model::SampleClockHz(double rootClockHz) const {
    std::lock_guard lock(mutex_);
    const auto countsIn = [](const Counter& counter, uint8_t mode) -> double {
        if (!counter.counting || (counter.controlWord.value_or(0) & ModeBits) != mode) return 0;
        return counter.load.value_or(0) ? *counter.load : 65536.0;  // a count of 0 counts 65536
    };
    const double divisor = countsIn(counters_[1], RateGeneratorMode) * countsIn(counters_[2], SquareWaveMode);
    return divisor > 0 ? rootClockHz / divisor : 0;
}

std::optional<uint16_t> Counters8254Model::SelectedGate() const {
    std::lock_guard lock(mutex_);
    return selectedGate_;
}

std::optional<std::pair<uint8_t, uint8_t>> Counters8254Model::WaitGates() const {
    std::lock_guard lock(mutex_);
    return waitGates_;
}

// Finds the counter in one of two encodings. With selectBits the top two bits name it, as in an
// 8254 control word: 0x8001 is counter 2 of block 1. Otherwise the whole high byte does: 0x0201 is
// the same counter. The result is null for a block the product lacks or a counter above 2, so
// select value 3 is refused.
Counters8254Model::Counter* Counters8254Model::Addressed(uint16_t wValue, bool selectBits) {
    const uint32_t block = wValue & 0xFF;
    const uint32_t counter = selectBits ? wValue >> 14 : wValue >> 8;
    if (block >= blocks_ || counter >= CountersPerBlock) return nullptr;
    return &counters_[block * CountersPerBlock + counter];
}

Bytes Counters8254Model::ReadAllCounts() {
    Bytes reply;
    // The reply gets the count before the step, so a running counter set to 100 reads 100, then
    // 99.
    for (auto& counter : counters_) {
        AppendWord(reply, counter.count);
        if (counter.running) --counter.count;
    }
    ++allCountsReads_;
    allCountsRead_.notify_all();
    return reply;
}

std::optional<ControlReply> Counters8254Model::Control(const SetupPacket& setup, const Bytes&) {
    std::lock_guard lock(mutex_);
    const auto controlWord = static_cast<uint8_t>(setup.wValue >> 8);
    // A request on a counter outside the chip is not answered here, so it stalls.
    const auto onCounter = [&](bool selectBits, auto act) -> std::optional<ControlReply> {
        Counter* counter = Addressed(setup.wValue, selectBits);
        if (!counter) return std::nullopt;
        return act(*counter);
    };
    const auto setMode = [&](Counter& counter) {
        counter.controlWord = controlWord;
        counter.counting = false;
    };
    const auto load = [&](Counter& counter) {
        counter.load = setup.wIndex;
        counter.count = setup.wIndex;
        counter.counting = true;
    };
    if (setup.bmRequestType == VendorOut) {
        switch (setup.bRequest) {
            case ModeRequest:
                return onCounter(true, [&](Counter& c) {
                    setMode(c);
                    return ControlReply::Ack();
                });
            case LoadRequest:
                return onCounter(true, [&](Counter& c) {
                    load(c);
                    return ControlReply::Ack();
                });
            case ModeLoadRequest:
                return onCounter(true, [&](Counter& c) {
                    setMode(c);
                    load(c);
                    return ControlReply::Ack();
                });
            case SelectGateRequest:
                selectedGate_ = setup.wValue;
                return ControlReply::Ack();
            case SetWaitGatesRequest:
                waitGates_ = {static_cast<uint8_t>(setup.wIndex), static_cast<uint8_t>(setup.wIndex >> 8)};
                return ControlReply::Ack();
            case EndWaitGatesRequest:
                waitGates_.reset();
                return ControlReply::Ack();
            default:
                return std::nullopt;
        }
    }
    if (setup.bmRequestType != VendorIn) return std::nullopt;
    switch (setup.bRequest) {
        case ReadRequest:
            return onCounter(false, [&](Counter& c) {
                Bytes reply;
                AppendWord(reply, c.count);
                reply.push_back(static_cast<uint8_t>(c.controlWord.value_or(0) & StatusBits));
                return ControlReply::Ack(reply);
            });
        case ModeLoadRequest:
            // Sets mode and count as the OUT form does and returns the count it replaced.
            return onCounter(true, [&](Counter& c) {
                Bytes reply;
                AppendWord(reply, c.count);
                setMode(c);
                load(c);
                return ControlReply::Ack(reply);
            });
        case ReadAllRequest:
            return ControlReply::Ack(ReadAllCounts());
        case ReadLatchedRequest: {
            Bytes reply = ReadAllCounts();
            reply.push_back(latchedTail_);
            return ControlReply::Ack(reply);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace usbsim
