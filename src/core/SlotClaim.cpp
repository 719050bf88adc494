#include "core/SlotClaim.h"

#include <condition_variable>

#include "core/DeviceTable.h"

static_assert(MaxDevices <= 32, "a scope keeps one bit per slot");

namespace {

struct SlotClaimState {
    std::mutex Lock;
    std::condition_variable Changed;
    unsigned Shared = 0;
    bool Exclusive = false;
    std::mutex Initializing;  // one initialization at a time
};

SlotClaimState Claims[MaxDevices];
thread_local OperationClaims* Innermost = nullptr;

uint32_t Bit(uint32_t slot) { return uint32_t{1} << slot; }

void TakeShared(uint32_t slot) {
    SlotClaimState& claim = Claims[slot];
    std::unique_lock lock(claim.Lock);
    claim.Changed.wait(lock, [&] { return !claim.Exclusive; });
    ++claim.Shared;
}

void EndShared(uint32_t slot) {
    SlotClaimState& claim = Claims[slot];
    std::lock_guard lock(claim.Lock);
    if (--claim.Shared == 0) claim.Changed.notify_all();
}

}  // namespace

OperationClaims::OperationClaims() : outer_(Innermost) { Innermost = this; }

OperationClaims::~OperationClaims() {
    for (uint32_t slot = 0; slot < MaxDevices; ++slot)
        if (taken_ & Bit(slot)) EndShared(slot);
    Innermost = outer_;
}

OperationClaims* OperationClaims::HolderOf(uint32_t slot) {
    for (OperationClaims* scope = Innermost; scope; scope = scope->outer_)
        if (scope->taken_ & Bit(slot)) return scope;
    return nullptr;
}

void OperationClaims::Take(uint32_t slot) {
    TakeShared(slot);
    taken_ |= Bit(slot);
}

void OperationClaims::End(uint32_t slot) {
    taken_ &= ~Bit(slot);
    EndShared(slot);
}

void ClaimSlotForOperation(uint32_t slot) {
    if (Innermost && !OperationClaims::HolderOf(slot)) Innermost->Take(slot);
}

void EndSlotClaim(uint32_t slot) {
    if (OperationClaims* holder = OperationClaims::HolderOf(slot)) holder->End(slot);
}

SlotInitializationClaim::SlotInitializationClaim(uint32_t slot, const std::atomic<bool>& initialized)
    : slot_(slot), setAside_(OperationClaims::HolderOf(slot)) {
    if (setAside_) setAside_->End(slot);
    SlotClaimState& claim = Claims[slot];
    serialized_ = std::unique_lock(claim.Initializing);
    if (initialized) return;
    std::unique_lock lock(claim.Lock);
    claim.Changed.wait(lock, [&] { return claim.Shared == 0; });
    claim.Exclusive = exclusive_ = true;
}

SlotInitializationClaim::~SlotInitializationClaim() {
    if (exclusive_) {
        SlotClaimState& claim = Claims[slot_];
        std::lock_guard lock(claim.Lock);
        claim.Exclusive = false;
        claim.Changed.notify_all();
    }
    serialized_.unlock();
    if (setAside_) setAside_->Take(slot_);
}
