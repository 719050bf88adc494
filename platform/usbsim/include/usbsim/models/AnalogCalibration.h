// Firmware of the calibration tables of the analog-input products with bulk
// acquisition: it says it takes tables, and keeps the tables the host uploads.
//
// Requests answered (everything else passes on to the next model):
//   0xBA IN   the single byte 0xBB: calibration tables are supported
//   0xBB OUT  the words of the block last written to pipe 0x02 become table
//             words wValue to wValue + wIndex - 1 (as many as the block holds)
//
// The table an upload fills is chosen by the CalMode of the analog-input
// model's block at the time of the 0xBB request: bit 2 set, the bipolar
// table; clear, the unipolar one. Both hold 65536 zero words at attach.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <usbsim/FirmwareModel.h>
#include <usbsim/SimDevice.h>

namespace usbsim {

class AnalogCalibrationModel : public FirmwareModel {
public:
    static constexpr uint8_t CalQueryRequest = 0xBA;
    static constexpr uint8_t CalQueryReply = 0xBB;
    static constexpr uint8_t TableBlockRequest = 0xBB;
    static constexpr uint8_t TablePipe = 0x02;
    static constexpr uint32_t TableWords = 65536;

    enum class Table { Bipolar, Unipolar };
    using Words = std::vector<uint16_t>;

    Words TableOf(Table table) const;

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;
    void BulkOut(uint8_t pipe, ByteView data) override;
    void AddedTo(std::weak_ptr<SimDevice> device) override;

private:
    // The table the block's CalMode selects; mutex_ not held.
    Table SelectedTable() const;

    mutable std::mutex mutex_;
    std::weak_ptr<SimDevice> device_;
    Bytes block_;  // the last data on pipe 0x02
    Words bipolar_ = Words(TableWords, 0);
    Words unipolar_ = Words(TableWords, 0);
};

}  // namespace usbsim
