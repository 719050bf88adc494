// Fast scans on a simulated analog-input device: a known block in its
// firmware, samples that tell their channel and position, and the requests
// that reached it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <usbsim/models/AnalogFastIT.h>
#include "AnalogFixture.h"
#include "adc/BulkAcquisition.h"
#include "adc/ConfigBlock.h"
#include "core/DeviceTable.h"

class FastScanTest : public WorkerTest {
protected:
    // The device's block: range byte 0x10 + group, CalMode 5, trigger mode
    // 0xFF, the scan 2 to 3 and `oversample`; the log starts empty.
    Bytes AttachWithBlock(uint16_t productId, uint8_t oversample) {
        AttachDevice(productId);
        Bytes block(Model().Config().size(), 0);
        for (size_t group = 0; group < 16; ++group) block[group] = static_cast<uint8_t>(0x10 + group);
        block[CalModeOffset] = 5;
        block[TriggerModeOffset] = 0xFF;
        SetScanChannels(block, 2, 3);
        block[OversampleOffset] = oversample;
        Model().SetConfig(block);
        ClearLog();
        return block;
    }

    // `productId` takes the slot of the device attached before (closed and
    // unplugged), so the slot's fast-scan arrays stay from that device; its
    // own block scans channels 0 to `endChannel` with `oversample`.
    void TakeOverSlot(uint16_t productId, uint32_t endChannel, uint8_t oversample) {
        ASSERT_EQ(TARQEN_CloseDevice(Slot), ERROR_SUCCESS);
        UnplugDevice();
        Bytes block = AttachWithBlock(productId, oversample);
        SetScanChannels(block, 0, endChannel);
        Model().SetConfig(block);
    }

    // Sample j of channel c carries 400 c + 7 j counts.
    static uint16_t Counts(uint32_t channel, uint32_t j) { return static_cast<uint16_t>(400 * channel + 7 * j); }

    // The device's samples follow Counts() for a scan with `oversample`.
    void GenerateSamples(uint32_t oversample) {
        Model().SetSampleGenerator([oversample](uint32_t channel, uint32_t sampleNumber) {
            return Counts(channel, sampleNumber % (oversample + 1));
        });
    }

    // The volts of channel c of a scan when samples `first` to `last` are averaged.
    static double MeanVolts(uint32_t channel, uint32_t first, uint32_t last, uint8_t rangeCode) {
        double sum = 0;
        for (uint32_t j = first; j <= last; ++j) sum += Counts(channel, j);
        return CountsToVolts(sum / (last - first + 1), rangeCode);
    }

    static std::string Line(const std::string& head, const Bytes& data) { return head + usbsim::HexBytes(data) + "\n"; }
    static std::string GetConfigLine(const Bytes& block) {
        return Line("CTRL KD C0 D2 0000 0000 00" + usbsim::HexBytes({static_cast<uint8_t>(block.size())}) + " < ",
                    block);
    }
    static std::string SetConfigLine(const Bytes& block) {
        return Line("CTRL KD 40 BE 0000 0000 00" + usbsim::HexBytes({static_cast<uint8_t>(block.size())}) + " > ",
                    block);
    }
    static std::string FastITModeLine(uint8_t on) { return Line("CTRL KD 40 D4 001E 0000 0001 > ", {on}); }
    static std::string SamplesLine(uint32_t samples) {
        char count[5];
        std::snprintf(count, sizeof(count), "%04X", samples);
        return "CTRL KD 40 BC 0000 " + std::string(count) + " 0004 > 05 00 00 00\n";
    }
    static std::string BulkLine(uint32_t bytes) {
        return "BULK-IN 86 len=" + std::to_string(bytes) + " got=" + std::to_string(bytes) + "\n";
    }

    // The control requests and the bulk reads so far, apart: a bulk read
    // may end before the request that started its samples is logged.
    std::string Controls() const { return LinesStartingWith("CTRL"); }
    std::string BulkReads() const { return LinesStartingWith("BULK"); }

    // The device takes the next request for samples but never sends them.
    void WithholdSamples() {
        Device().Answer(usbsim::RequestMatch::Request(usbsim::AnalogInputModel::BulkInControlRequest),
                        usbsim::ControlReply::Ack(), 1);
    }

    static TDeviceData& Slot0() { return DeviceTable[Slot]; }

private:
    std::string LinesStartingWith(const std::string& head) const {
        std::string lines;
        std::istringstream text(Sent());
        for (std::string line; std::getline(text, line);)
            if (line.rfind(head, 0) == 0) lines += line + "\n";
        return lines;
    }
};
