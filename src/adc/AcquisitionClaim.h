// One acquisition at a time reads pipe 0x86 of a device: a bulk acquisition,
// a continuous acquisition and a scan each claim the device before they send
// anything and give it back when they end. Testing and claiming is one atomic
// step, so two of them never read the pipe at once; the loser answers 4.
#pragma once

#include <cstdint>

enum class TAcquisition : uint8_t { None = 0, Bulk, Continuous, Scan };

// False when another acquisition holds the device.
bool ClaimAcquisition(uint32_t DeviceIndex, TAcquisition Kind);
// Gives back a claim of `Kind`; a claim of another kind stays.
void ReleaseAcquisition(uint32_t DeviceIndex, TAcquisition Kind);

// A claim given back when this goes, unless it is kept.
class TAcquisitionClaim {
public:
    TAcquisitionClaim(uint32_t DeviceIndex, TAcquisition Kind)
        : DeviceIndex_(DeviceIndex), Kind_(Kind), bHeld_(ClaimAcquisition(DeviceIndex, Kind)) {}
    ~TAcquisitionClaim() {
        if (bHeld_) ReleaseAcquisition(DeviceIndex_, Kind_);
    }
    TAcquisitionClaim(const TAcquisitionClaim&) = delete;
    TAcquisitionClaim& operator=(const TAcquisitionClaim&) = delete;

    explicit operator bool() const { return bHeld_; }
    // The claim now belongs to what runs on: it gives it back itself.
    void Keep() { bHeld_ = false; }

private:
    uint32_t DeviceIndex_;
    TAcquisition Kind_;
    bool bHeld_;
};
