// Keeps a slot's capability fields and output image unchanged under the
// operations that use them. An operation holds a shared claim on its slot from
// the prologue to its end; first-use initialization holds the slot
// exclusively. A shared claim waits only while an initialization runs, never
// for one still waiting, so a worker that a claimed operation waits for can
// always run operations of its own. An initialization waits only for the
// operations already under way: once a slot is marked not initialized, every
// operation arriving there goes to initialize it and lets its claim go first.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The claims one exported operation takes; they end with it. Nested on one
// thread, an inner scope ends only the claims it took.
class OperationClaims {
public:
    OperationClaims();
    ~OperationClaims();
    OperationClaims(const OperationClaims&) = delete;
    OperationClaims& operator=(const OperationClaims&) = delete;

    // The scope of this thread that holds the slot's claim, or none.
    static OperationClaims* HolderOf(uint32_t slot);

    void Take(uint32_t slot);
    void End(uint32_t slot);

private:
    OperationClaims* outer_;
    uint32_t taken_ = 0;  // one bit per slot
};

// Takes a shared claim on the slot for the running operation; nothing when its
// thread holds one already or runs no operation (a worker).
void ClaimSlotForOperation(uint32_t slot);

// Ends the running operation's claim on the slot before it waits for a worker
// that may itself run operations on the slot.
void EndSlotClaim(uint32_t slot);

// A slot's first-use initialization: one at a time per slot, and while it
// runs, exclusive. The shared claim of the thread's operation is set aside
// before it waits and taken again after.
class SlotInitializationClaim {
public:
    SlotInitializationClaim(uint32_t slot, const std::atomic<bool>& initialized);
    ~SlotInitializationClaim();
    SlotInitializationClaim(const SlotInitializationClaim&) = delete;
    SlotInitializationClaim& operator=(const SlotInitializationClaim&) = delete;

    // False when another thread initialized the slot meanwhile; nothing is held exclusively then.
    bool Needed() const { return exclusive_; }

private:
    uint32_t slot_;
    OperationClaims* setAside_;
    std::unique_lock<std::mutex> serialized_;
    bool exclusive_ = false;
};
