// Channel calibration: a channel's DACCalTable read from a text file into
// device flash, or erased and reset by keyword.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/CoreExports.h"
#include "core/Flash.h"
#include "dac/AnalogOutput.h"
#include "dac/CalibrationText.h"
#include "support/CallerMemory.h"
#include "support/CallerText.h"
#include "support/ExportGuard.h"
#include "support/File.h"
#include "support/LastError.h"
#include "support/LittleEndian.h"

namespace {

// At most this much of a calibration text file is read.
constexpr uint64_t MaxDACCalTextBytes = 134217728;
// Channel c's table fills the flash sectors 2c and 2c + 1.
constexpr uint32_t DACCalTableSectors = DACCalTableBytes / FlashSectorSize;

bool IsResetKeyword(const std::string& text) { return text == ":1TO1:" || text == ":NONE:"; }

// Reads the first MaxDACCalTextBytes of the named file into `text`, followed by a LineEnd.
uint32_t ReadDACCalTextFile(const std::string& name, std::string& text) {
    TFile file;
    if (uint32_t result = file.OpenForReading(name)) return result;
    uint64_t size = 0;
    if (uint32_t result = QueryFileSize(file, size)) return result;
    const auto n = static_cast<DWORD>(std::min(size, MaxDACCalTextBytes));

    try {
        text.assign(n + size_t{1}, LineEnd);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    DWORD read = 0;
    if (!ReadFile(file.Handle(), text.data(), n, &read, nullptr)) return LastErrorOrGenFailure();
    return read < n ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
}

// Any failure while parsing, running out of memory included, is bad data.
uint32_t ParseGuarded(std::string text, DACCalTable& table) {
    try {
        return ParseDACCalText(std::move(text), table);
    } catch (...) {
        return ERROR_INVALID_DATA;
    }
}

uint32_t EraseChannelTable(uint32_t DeviceIndex, uint32_t Channel) {
    const uint32_t first = DACCalTableSectors * Channel;
    for (uint32_t sector = first; sector < first + DACCalTableSectors; ++sector)
        if (uint32_t result = EraseFlashSector(DeviceIndex, static_cast<int32_t>(sector))) return result;
    return ERROR_SUCCESS;
}

}  // namespace

uint32_t DACSetChannelCal(uint32_t DeviceIndex, uint32_t Channel, const char* pFileName) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pFileName)) return result;
        const TDeviceData& device = DeviceTable[DeviceIndex];
        if (device.FlashSectors == 0 || !device.bDACChannelCal) return ERROR_BAD_TOKEN_TYPE;
        if (Channel >= device.ImmDACs) return ERROR_INVALID_ADDRESS;

        const std::string text = ReadCallerText(pFileName);
        if (IsResetKeyword(text)) {
            if (uint32_t result = EraseChannelTable(DeviceIndex, Channel)) return result;
            return GenericVendorWrite(DeviceIndex, VR_DACChannelCalReset, 0, static_cast<uint16_t>(Channel), 0,
                                      nullptr);
        }

        // The whole file is read and parsed before the flash is touched.
        std::string fileText;
        if (uint32_t result = ReadDACCalTextFile(text, fileText)) return result;
        DACCalTable table;
        if (uint32_t result = ParseGuarded(std::move(fileText), table)) return result;
        if (uint32_t result = EraseChannelTable(DeviceIndex, Channel)) return result;
        const std::vector<uint8_t> bytes = WordBytes(table);
        return WriteFlash(DeviceIndex, Channel * DACCalTableBytes, DACCalTableBytes, bytes.data());
    });
}
