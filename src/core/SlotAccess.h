// Use of one slot's device handles by several threads at once. A transfer
// holds a lease on the handles for its duration; a close takes them out of
// the slot at once, cancels the transfers still running on them, and the last
// lease holder releases them. Taking a lease never waits for another
// transfer, so a control request goes through while a bulk read on the same
// device blocks.
#pragma once

#include <cstdint>
#include <mutex>

struct SlotHandles {
    uint64_t Handle = 0;       // driver file handle, or WinUSB interface handle
    uint64_t hWinUSBFile = 0;  // the file under a WinUSB interface handle
    bool bCyUSB = false;
    uint64_t Occupancy = 0;    // which filling of the slot the handles belong to; 0: none
};

class SlotLease {
public:
    explicit SlotLease(uint32_t slot);
    ~SlotLease();
    SlotLease(const SlotLease&) = delete;
    SlotLease& operator=(const SlotLease&) = delete;

    // False when the slot held no device as the lease was taken.
    explicit operator bool() const { return handles_.Handle != 0; }
    const SlotHandles& Handles() const { return handles_; }
    uint32_t Slot() const { return slot_; }
    // Whether the slot still holds the handles of this lease.
    bool Current() const;

private:
    uint32_t slot_;
    SlotHandles handles_;
};

// Puts newly opened handles into an empty slot (`Handle`, `hWinUSBFile`,
// `bCyUSB`) as a new occupancy.
void InstallSlotHandles(uint32_t slot, const SlotHandles& handles);

// Empties the slot's handle fields at once and cancels the transfers running
// on them; the handles are closed now, or by the last lease still held on
// them. False when the slot was already empty.
bool ReleaseSlotHandles(uint32_t slot);

// The same for a lost device, only while the slot still holds the handles of
// `lease`: the slot is marked lost before its handles leave. False, with the
// slot untouched, when it holds none or another device's by now.
bool ReleaseLostHandles(const SlotLease& lease);

// Serializes the operations that fill or empty slots: the scan, closing, clearing.
std::recursive_mutex& TableMutex();
