// A device that streams analog output on the simulated bus, what reached it,
// and frames to send it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <TARQEN.h>

#include <usbsim/models/AnalogOutputStream.h>
#include "common/DeviceFixture.h"
#include "common/HangLimit.h"
#include "core/DeviceTable.h"
#include "core/Transfer.h"
#include "dac/StreamOutput.h"
#include "support/Win32.h"

using usbsim::Bytes;
using tarqen::test::DeviceNotReady;
using tarqen::test::Slot;

constexpr uint16_t StreamProduct = 0x4001;      // bDACStream, 5 words per point
constexpr uint16_t OscillatorProduct = 0x8068;  // bDACDIOClock only
constexpr uint16_t DirectOnlyProduct = 0x4003;  // direct outputs, no stream

constexpr uint32_t WordsPerBlock = DACBlockSize / 2;

class StreamTest : public tarqen::test::DeviceFixture {
protected:
    void AttachStream(uint16_t productId = StreamProduct, usbsim::Binding binding = usbsim::Binding::KernelDriver) {
        device_ = AttachAndScan(productId, binding);
    }

    // Opens the stream at 1000 Hz with one word per point.
    void OpenStream() {
        double hz = 1000.0;
        ASSERT_EQ(DACOutputOpen(Slot, &hz), ERROR_SUCCESS);
        ASSERT_EQ(DACOutputSetCount(Slot, 1), ERROR_SUCCESS);
        device_->Log().Clear();
    }

    void UnplugDevice() { Unplug(device_); }
    usbsim::SimDevice& Device() { return *device_; }
    usbsim::AnalogOutputStreamModel& Model() { return *device_->GetModel<usbsim::AnalogOutputStreamModel>(); }
    static TDeviceData& Data() { return DeviceTable[Slot]; }

    // The vendor requests and bulk writes so far, one line each; bulk data
    // is left out (Model().Blocks() holds it).
    std::string Transfers() const {
        std::string text;
        for (const auto& entry : device_->Log().Entries()) {
            if (entry.kind == usbsim::LoggedTransfer::Kind::BulkOut) {
                const std::string line = entry.Text();
                text += line.substr(0, line.find(" > ")) + (entry.ok ? "" : " FAIL " + std::to_string(entry.error)) + '\n';
            }
            else if (tarqen::test::IsVendorRequest(entry))
                text += entry.Text() + '\n';
        }
        return text;
    }

    void FailRequest(uint8_t request, std::optional<uint16_t> value = std::nullopt, int times = -1) {
        device_->Answer({0x40, request, value, std::nullopt}, usbsim::ControlReply::Fail(DeviceNotReady), times);
    }

    // A frame of `points` one-word points counting up from `first`, each
    // word's low 12 bits distinct.
    static std::vector<uint16_t> Ramp(size_t points, uint16_t first = 0) {
        std::vector<uint16_t> words(points);
        for (size_t i = 0; i < points; ++i) words[i] = static_cast<uint16_t>((first + i) & DACWordValueMask);
        return words;
    }

    static Bytes LittleEndian(const std::vector<uint16_t>& words) {
        Bytes bytes;
        for (uint16_t word : words) {
            bytes.push_back(static_cast<uint8_t>(word));
            bytes.push_back(static_cast<uint8_t>(word >> 8));
        }
        return bytes;
    }

    // Sends raw frames of whole blocks, one frame per block.
    static void SendBlocks(size_t count) {
        for (size_t block = 0; block < count; ++block) {
            std::vector<uint16_t> words = Ramp(WordsPerBlock, static_cast<uint16_t>(block));
            ASSERT_EQ(DACOutputFrameRaw(Slot, WordsPerBlock, words.data()), ERROR_SUCCESS) << "block " << block;
        }
    }

private:
    std::shared_ptr<usbsim::SimDevice> device_;
};
