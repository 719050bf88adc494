// Use of one slot's device handles by several threads at once. A transfer
// holds a lease on the handles for its duration; a close takes them out of
// the slot at once, and the last lease holder releases them. Taking a lease
// never waits for another transfer, so a control request goes through while a
// bulk read on the same device blocks.
#pragma once

#include <cstdint>
#include <mutex>

struct SlotHandles {
    uint64_t Handle = 0;       // driver file handle, or WinUSB interface handle
    uint64_t hWinUSBFile = 0;  // the file under a WinUSB interface handle
    bool bCyUSB = false;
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

private:
    uint32_t slot_;
    SlotHandles handles_;
};

// Puts newly opened handles into an empty slot (`Handle`, `hWinUSBFile`, `bCyUSB`).
void InstallSlotHandles(uint32_t slot, const SlotHandles& handles);

// Empties the slot's handle fields at once; the handles are closed now, or by
// the last lease still held on them. False when the slot was already empty.
bool ReleaseSlotHandles(uint32_t slot);

// Serializes the first-use initialization of one slot.
std::mutex& SlotInitMutex(uint32_t slot);

// Serializes the operations that fill or empty slots: the scan, closing, clearing.
std::recursive_mutex& TableMutex();
