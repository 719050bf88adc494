// A device with bulk analog input and calibration tables, its exchanges as a
// transcript with each complete table upload as one line, and the blocks the
// calibration writes.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <usbsim/models/AnalogCalibration.h>
#include "AnalogFixture.h"
#include "CalibrationFiles.h"

using CalTableKind = usbsim::AnalogCalibrationModel::Table;

class CalibrationTest : public AnalogTest {
protected:
    // Attaches the product with a block of distinct bytes in its firmware.
    void AttachWithBlock(uint16_t productId = Analog16) {
        AttachDevice(productId);
        if (!Device().GetModel<usbsim::AnalogInputModel>()) return;
        Bytes block(Model().Config().size());
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
        saved_ = block;
        Model().SetConfig(block);
        ClearLog();
    }
    const Bytes& Saved() const { return saved_; }

    usbsim::AnalogCalibrationModel& Cal() { return *Device().GetModel<usbsim::AnalogCalibrationModel>(); }
    CalTable Uploaded(CalTableKind kind) { return Cal().TableOf(kind); }

    // The internal ground and reference each CalMode measures.
    void SetSources(uint16_t bipolarReference, uint16_t bipolarGround, uint16_t unipolarReference,
                    uint16_t unipolarGround) {
        Model().SetCalModeCounts(7, bipolarReference);
        Model().SetCalModeCounts(5, bipolarGround);
        Model().SetCalModeCounts(3, unipolarReference);
        Model().SetCalModeCounts(1, unipolarGround);
    }

    // The vendor requests and bulk transfers so far, one line each; a complete
    // upload of 65 blocks appears as the one line "UPLOAD".
    std::string Transcript() {
        std::string text;
        for (const auto& entry : Device().Log().Entries()) {
            using Kind = usbsim::LoggedTransfer::Kind;
            const bool bulk = entry.kind == Kind::BulkIn || entry.kind == Kind::BulkOut;
            if (!bulk) {
                if (tarqen::test::IsVendorRequest(entry)) text += entry.Text() + '\n';
                continue;
            }
            const uint32_t length = entry.binding == Binding::KernelDriver ? entry.outLength : entry.inLength;
            text += std::string(entry.kind == Kind::BulkIn ? "BULK-IN " : "BULK-OUT ") + usbsim::HexBytes({entry.pipe}) +
                    " len=" + std::to_string(length) +
                    (entry.ok ? " done=" + std::to_string(entry.bytesReported) : " FAIL " + std::to_string(entry.error)) +
                    '\n';
        }
        const std::string upload = CompleteUpload();
        for (size_t at; (at = text.find(upload)) != std::string::npos;) text.replace(at, upload.size(), "UPLOAD\n");
        return text;
    }

    // One table block and its VR_BulkOutControl as the transcript shows them.
    static std::string Block(uint32_t address, uint32_t words, uint32_t accepted) {
        char control[64];
        std::snprintf(control, sizeof(control), "CTRL KD 40 BB %04X %04X 0000\n", address, words);
        return "BULK-OUT 02 len=" + std::to_string(2 * words) + " done=" + std::to_string(accepted) + '\n' + control;
    }
    static std::string CompleteUpload() {
        std::string text = Block(0, 1024, 2048);
        for (uint32_t address = 0; address < 65536; address += 1024) text += Block(address, 1024, 2048);
        return text;
    }

    static std::string Hex(const Bytes& bytes) { return usbsim::HexBytes(bytes); }
    static std::string Length(size_t size) {
        char text[8];
        std::snprintf(text, sizeof(text), "%04zX", size);
        return text;
    }
    static std::string ReadBlock(const Bytes& block) {
        return "CTRL KD C0 D2 0000 0000 " + Length(block.size()) + " < " + Hex(block) + '\n';
    }
    static std::string WriteBlock(const Bytes& block) {
        return "CTRL KD 40 BE 0000 0000 " + Length(block.size()) + " > " + Hex(block) + '\n';
    }
    static constexpr const char* Query = "CTRL KD C0 BA 0000 0000 0001 < BB\n";
    static constexpr const char* NoReference = "CTRL KD C0 A2 1DF2 0000 0002 < FF FF\n";

    // A block of the size of the device's with the given fields, every other byte 0.
    Bytes Work(uint8_t calMode, uint8_t range0, bool measuring = false) const {
        Bytes block(saved_.size(), 0);
        block[0] = range0;
        block[16] = calMode;
        if (measuring) {
            block[17] = 4;    // software start
            block[19] = 255;  // 256 samples of channel 0
        }
        return block;
    }
    // One measurement: the block, the request for 256 samples, the start, the read.
    std::string Measure(uint8_t calMode, uint8_t range0) const {
        return WriteBlock(Work(calMode, range0, true)) + "CTRL KD 40 BC 0000 0100 0004 > 05 00 00 00\n" +
               "CTRL KD 40 BF 0000 0000 0000\nBULK-IN 86 len=512 done=512\n";
    }

    // Runs `call` on its own thread; one that does not return within seconds fails the test.
    static uint32_t WithinSeconds(std::function<uint32_t()> call) {
        std::packaged_task<uint32_t()> task(std::move(call));
        std::future<uint32_t> result = task.get_future();
        std::thread thread(std::move(task));
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the operation did not return";
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
        thread.join();
        return result.get();
    }

    TemporaryDirectory directory_{"tarqen-cal-"};

private:
    Bytes saved_;
};
