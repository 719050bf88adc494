// Scans on a simulated analog-input device: blocks set in its firmware, the
// control requests that reached it, and a bulk acquisition kept running.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "AnalogFixture.h"
#include "adc/BulkAcquisition.h"
#include "adc/ConfigBlock.h"

constexpr uint16_t Untouched16 = 0xEEEE;
constexpr uint16_t TwoImmediateInputs = 0x8036;  // immediate inputs only, no bulk input

class ScanTest : public WorkerTest {
protected:
    // Puts a block into the device's firmware: the scan, its oversampling and trigger mode.
    void SetBlock(uint32_t startChannel, uint32_t endChannel, uint8_t oversample, uint8_t triggerMode = 0) {
        ConfigBlock block(Model().Config().size(), 0);
        SetScanChannels(block, startChannel, endChannel);
        block[OversampleOffset] = oversample;
        block[TriggerModeOffset] = triggerMode;
        Model().SetConfig(block);
        ClearLog();
    }

    // The block as the firmware keeps it with the fields a scan changes set.
    Bytes BlockWith(uint8_t oversample, uint8_t triggerMode) {
        Bytes block = Model().Config();
        block[OversampleOffset] = oversample;
        block[TriggerModeOffset] = triggerMode;
        return block;
    }

    // The lines of Sent() that begin with `kind`: the vendor requests, or the bulk reads.
    std::vector<std::string> SentLines(const std::string& kind = "CTRL") const {
        std::vector<std::string> lines;
        std::istringstream text(Sent());
        for (std::string line; std::getline(text, line);)
            if (line.rfind(kind, 0) == 0) lines.push_back(line);
        return lines;
    }

    // A bulk acquisition whose worker waits in its read until the test ends.
    void KeepBulkAcquisitionRunning() {
        ReplyTo(usbsim::AnalogInputModel::BulkInControlRequest, {});
        ASSERT_EQ(ADC_BulkAcquire(Slot, sizeof(bulkBuffer_), bulkBuffer_), ERROR_SUCCESS);
        Device().ClearScripts();
        ClearLog();
    }

private:
    uint8_t bulkBuffer_[64] = {};
};

inline std::string Hex(const Bytes& bytes) { return usbsim::HexBytes(bytes); }
