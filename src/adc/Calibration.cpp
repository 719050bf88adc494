// Calibration tables: measured from the internal ground and reference,
// nominal, identity or read from a calibration file; uploaded on pipe 0x02
// and optionally saved. The device's block is the caller's again at the end.
#include "adc/Calibration.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "adc/AnalogDevice.h"
#include "adc/CalibrationFile.h"
#include "adc/CalibrationTables.h"
#include "adc/ConfigBlock.h"
#include "support/CallerText.h"
#include "support/ReplacementFile.h"
#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "core/Eeprom.h"
#include "core/Transfer.h"

namespace {

enum class CalSource { Auto, Nominal, Identity, BadKeyword, File };

// Keywords match whole and case-sensitively; other text beginning with ':' is refused.
CalSource SourceOf(const std::string& CalFileName) {
    if (CalFileName == ":AUTO:") return CalSource::Auto;
    if (CalFileName == ":NORM:") return CalSource::Nominal;
    if (CalFileName == ":1TO1:" || CalFileName == ":NONE:") return CalSource::Identity;
    if (!CalFileName.empty() && CalFileName.front() == ':') return CalSource::BadKeyword;
    return CalSource::File;
}

// The tables of a calibration file: two when it holds both, else one, and
// the code of reading them.
struct TCalFileContents {
    uint32_t ReadResult = ERROR_SUCCESS;
    std::vector<CalTable> Tables;
};

uint32_t ReadCalFileTables(const std::string& CalFileName, std::vector<CalTable>& tables) {
    TFile file;
    if (uint32_t result = file.OpenForReading(CalFileName)) return result;
    uint64_t size = 0;
    if (uint32_t result = QueryFileSize(file, size)) return result;
    if (size < CalTableBytes) return ERROR_HANDLE_EOF;
    tables.resize(size >= 2 * uint64_t{CalTableBytes} ? 2 : 1);
    for (CalTable& table : tables)
        if (uint32_t result = ReadCalTableFile(file, table)) return result;
    return ERROR_SUCCESS;
}

uint32_t QueryCalSupport(uint32_t DeviceIndex) {
    uint8_t reply = 0xFF;
    uint32_t size = sizeof(reply);
    if (uint32_t result = VendorRequestIn(DeviceIndex, VR_CalQuery, 0, 0, &size, &reply)) return result;
    return size == 1 && reply == CalQuerySupported ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
}

// The stored reference; 0 when it cannot be read or was never stored.
uint16_t ReadCalReferenceCounts(uint32_t DeviceIndex) {
    uint8_t bytes[2] = {0, 0};
    uint32_t size = sizeof(bytes);
    if (ReadEEPROM(DeviceIndex, CalReferenceEEPROMAddress, size, bytes) != ERROR_SUCCESS || size != sizeof(bytes))
        return 0;
    const auto counts = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return counts == 0xFFFF ? 0 : counts;
}

double CalReference(uint32_t DeviceIndex) {
    const uint16_t counts = ReadCalReferenceCounts(DeviceIndex);
    return counts != 0 ? counts : DefaultCalReference;
}

// Reads the device's block, runs `body` with it and a zeroed work block, and
// writes the device's block back on every way out, exceptions included.
template <class Body>
uint32_t WithDeviceBlockRestored(uint32_t DeviceIndex, Body body) {
    ConfigBlock saved;
    if (uint32_t result = ReadConfigBlock(DeviceIndex, saved)) return result;
    ConfigBlock work(saved.size(), 0);
    uint32_t result;
    try {
        result = body(saved, work);
    } catch (...) {
        WriteConfigBlock(DeviceIndex, saved);
        throw;
    }
    WriteConfigBlock(DeviceIndex, saved);
    return result;
}

// Pass 0 builds the bipolar table, pass 1 the unipolar one.
struct TCalPass {
    uint8_t CalMode;
    uint8_t RangeCode;  // of group 0, where the source sets it
    bool bBipolar;
};
constexpr TCalPass CalPasses[] = {
    {CalModeBipolarGround, CalBipolarRangeCode, true},
    {CalModeUnipolarGround, CalUnipolarRangeCode, false},
};

// One calibration on a resolved device with bulk analog input, between the
// reading and the restoring of the device's block.
class TCalibration {
public:
    TCalibration(uint32_t DeviceIndex, ConfigBlock& WorkConfig, const TFile& SaveFile)
        : DeviceIndex(DeviceIndex), WorkConfig(WorkConfig), SaveFile(SaveFile) {}

    // 0 once every pass has uploaded and saved its table (how the uploads
    // went is UploadResult); else the code that ended the calibration early.
    uint32_t Run(CalSource source, const TCalFileContents& FileContents) {
        switch (source) {
            case CalSource::Auto:
                return RunAuto();
            case CalSource::Nominal:
                return RunFixed(NominalCalTable(CalReference(DeviceIndex)));
            case CalSource::Identity:
                return RunFixed(IdentityCalTable());
            case CalSource::File:
                return FileContents.ReadResult ? FileContents.ReadResult : RunFile(FileContents.Tables);
            case CalSource::BadKeyword:
                break;
        }
        return ERROR_MOD_NOT_FOUND;
    }

    // The first failed upload's code, 0 when every upload went through.
    uint32_t UploadResult() const { return FirstUploadFailure; }

private:
    // Both tables measured: each pass uploads the identity, measures the raw
    // reference and ground through it, then uploads the fitted line.
    uint32_t RunAuto() {
        const double reference = CalReference(DeviceIndex);
        for (const TCalPass& pass : CalPasses) {
            SetPass(pass, true);
            WriteWorkConfig();
            Table = IdentityCalTable();
            UploadCalTable();
            WorkConfig[TriggerModeOffset] = CalMeasureTriggerMode;
            SetScanChannels(WorkConfig, 0, 0);
            WorkConfig[OversampleOffset] = CalMeasureOversample;
            WorkConfig[CalModeOffset] |= CalModeReferenceBit;
            const double high = MeasureCalAverage();
            if (high < MinReferenceCounts) return ERROR_INVALID_DATA;
            Sleep(CalSettleMS);
            WorkConfig[CalModeOffset] &= static_cast<uint8_t>(~CalModeReferenceBit);
            const double low = MeasureCalAverage();
            const bool groundSound = pass.bBipolar ? low >= MinBipolarGroundCounts && low <= MaxBipolarGroundCounts
                                                   : low <= MaxUnipolarGroundCounts;
            if (!groundSound) return ERROR_INVALID_DATA;
            Sleep(CalSettleMS);
            Table = MeasuredCalTable(low, high, reference, pass.bBipolar);
            if (uint32_t result = FinishPass()) return result;
        }
        return ERROR_SUCCESS;
    }

    // One table for both passes; the range codes stay 0.
    uint32_t RunFixed(CalTable table) {
        Table = std::move(table);
        for (const TCalPass& pass : CalPasses) {
            SetPass(pass, false);
            WriteWorkConfig();
            if (uint32_t result = FinishPass()) return result;
        }
        return ERROR_SUCCESS;
    }

    // Two tables: one per pass, with the pass's range; one table: uploaded
    // under the device's own block.
    uint32_t RunFile(const std::vector<CalTable>& FileTables) {
        if (FileTables.size() == 2) {
            for (size_t i = 0; i < FileTables.size(); ++i) {
                SetPass(CalPasses[i], true);
                WriteWorkConfig();
                Table = FileTables[i];
                if (uint32_t result = FinishPass()) return result;
            }
            return ERROR_SUCCESS;
        }
        Table = FileTables.front();
        return FinishPass();
    }

    void SetPass(const TCalPass& pass, bool bSetRange) {
        WorkConfig[CalModeOffset] = pass.CalMode;
        if (bSetRange) WorkConfig[RangeCodesOffset] = pass.RangeCode;
    }

    // Its result is not looked at: a block that did not arrive shows in what follows.
    void WriteWorkConfig() { WriteConfigBlock(DeviceIndex, WorkConfig); }

    uint32_t FinishPass() {
        UploadCalTable();
        return SaveFile.IsOpen() ? WriteCalTableFile(SaveFile, Table) : ERROR_SUCCESS;
    }

    // Sends the table in blocks, each followed by its VR_BulkOutControl; the
    // first block goes twice. The next block starts after the whole pieces the
    // device accepted. A failed transfer ends the upload, and so does one that
    // makes no progress, which would otherwise be repeated forever.
    void UploadCalTable() {
        std::vector<uint8_t> bytes = CalTableToBytes(Table);
        bool firstBlock = true;
        for (uint32_t address = 0; address < CalTableWords;) {
            const uint32_t words = std::min(CalUploadBlockWords, CalTableWords - address);
            uint32_t transferred = 0;
            if (uint32_t result =
                    KVO_GenericBulkOut(DeviceIndex, PipeEP2Out, bytes.data() + 2 * address, 2 * words, &transferred))
                return NoteUploadFailure(result);
            VendorRequestOut(DeviceIndex, VR_BulkOutControl, static_cast<uint16_t>(address),
                             static_cast<uint16_t>(words), 0, nullptr);
            if (firstBlock) {
                firstBlock = false;
                continue;
            }
            const uint32_t accepted = transferred / 2 / CalUploadPieceWords * CalUploadPieceWords;
            if (accepted == 0) return NoteUploadFailure(ERROR_GEN_FAILURE);
            address += accepted;
        }
    }

    // A failed upload is reported at the end even when later steps succeed.
    void NoteUploadFailure(uint32_t result) {
        if (FirstUploadFailure == ERROR_SUCCESS) FirstUploadFailure = result;
    }

    // The mean count of CalMeasureSamples samples of channel 0 under WorkConfig;
    // samples that did not arrive count as 0.
    double MeasureCalAverage() {
        WriteWorkConfig();
        std::vector<uint16_t> samples(CalMeasureSamples, 0);
        RequestSamples(DeviceIndex, CalMeasureSamples);
        ADC_GetImmediate(DeviceIndex, 0, samples.data());  // the software start; busy during a bulk acquisition
        auto* bytes = reinterpret_cast<uint8_t*>(samples.data());
        const uint32_t wanted = CalMeasureSamples * sizeof(uint16_t);
        uint32_t emptyReads = 0;
        for (uint32_t received = 0; received < wanted && emptyReads < CalMaxEmptyReads;) {
            uint32_t got = 0;
            if (KVO_GenericBulkIn(DeviceIndex, PipeEP6In, bytes + received, wanted - received, &got)) break;
            emptyReads = got == 0 ? emptyReads + 1 : 0;
            received += got;
        }
        return std::accumulate(samples.begin(), samples.end(), 0.0) / CalMeasureSamples;
    }

    const uint32_t DeviceIndex;
    ConfigBlock& WorkConfig;
    const TFile& SaveFile;
    CalTable Table;
    uint32_t FirstUploadFailure = ERROR_SUCCESS;
};

}  // namespace

uint32_t ADC_QueryCal(uint32_t DeviceIndex) {
    return UnguardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        return QueryCalSupport(DeviceIndex);
    });
}

uint32_t ADC_SetCalAndSave(uint32_t DeviceIndex, const char* CalFileName, const char* SaveFileName) {
    return UnguardedExport([&]() -> uint32_t {
        const std::string calFileName = ReadCallerText(CalFileName);
        const std::optional<std::string> saveFileName =
            SaveFileName ? std::optional(ReadCallerText(SaveFileName)) : std::nullopt;
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        if (uint32_t result = QueryCalSupport(DeviceIndex)) return result;
        // The keyword is checked and the calibration file (which may be the
        // save file) read whole before anything touches the save file; their
        // failures count where the source is used. The save file is replaced
        // only by a complete one, once the device's block is restored.
        const CalSource source = SourceOf(calFileName);
        TCalFileContents fileContents;
        if (source == CalSource::File) fileContents.ReadResult = ReadCalFileTables(calFileName, fileContents.Tables);
        const bool sourceSound = source != CalSource::BadKeyword && fileContents.ReadResult == ERROR_SUCCESS;
        TReplacementFile saveFile;
        if (saveFileName && sourceSound)
            if (uint32_t result = saveFile.Create(*saveFileName)) return result;
        uint32_t uploadResult = ERROR_SUCCESS;
        const uint32_t result = WithDeviceBlockRestored(DeviceIndex, [&](const ConfigBlock&, ConfigBlock& work) {
            TCalibration calibration(DeviceIndex, work, saveFile.File());
            const uint32_t runResult = calibration.Run(source, fileContents);
            uploadResult = calibration.UploadResult();
            return runResult;
        });
        if (result) return result;
        if (saveFile.File().IsOpen())
            if (uint32_t commitResult = saveFile.Commit()) return commitResult;
        return uploadResult;
    });
}

uint32_t ADC_SetCal(uint32_t DeviceIndex, const char* CalFileName) {
    return ADC_SetCalAndSave(DeviceIndex, CalFileName, nullptr);
}

uint32_t ADC_Initialize(uint32_t DeviceIndex, const void* pConfig, uint32_t* pConfigSize, const char* CalFileName) {
    return UnguardedExport([&]() -> uint32_t {
        if (pConfig)
            if (uint32_t result = RequirePointers(pConfigSize)) return result;
        if (pConfig && ReadCallerValue(pConfigSize) != 0)
            if (uint32_t result = ADC_SetConfig(DeviceIndex, pConfig, pConfigSize)) return result;
        return CalFileName ? ADC_SetCal(DeviceIndex, CalFileName) : ERROR_SUCCESS;
    });
}

uint32_t ADC_GetCalRefV(uint32_t DeviceIndex, uint32_t CalRefIndex, double* pVolts) {
    return GuardedExport([&]() -> uint32_t {
        if (uint32_t result = OpenBulkAnalogDevice(DeviceIndex)) return result;
        if (uint32_t result = RequirePointers(pVolts)) return result;
        if (DeviceTable[DeviceIndex].ConfigBytes < MinCalConfigBytes) return ERROR_BAD_TOKEN_TYPE;
        double volts = 0.0;
        const uint32_t result = WithDeviceBlockRestored(DeviceIndex, [&](const ConfigBlock& saved, ConfigBlock& work) {
            // Channel 0 alone, 256 samples, in the range the caller's block gives it.
            work[RangeCodesOffset] = saved[RangeCodesOffset];
            const bool bipolar = saved[RangeCodesOffset] & RangeBipolarBit;
            uint8_t calMode = bipolar ? CalModeBipolarGround : CalModeUnipolarGround;
            if (CalRefIndex == 1)
                calMode |= CalModeReferenceBit;
            else if (CalRefIndex != 0)
                return uint32_t{ERROR_INVALID_INDEX};
            work[CalModeOffset] = calMode;
            work[OversampleOffset] = CalMeasureOversample;
            SetScanChannels(work, 0, 0);
            WriteConfigBlock(DeviceIndex, work);
            std::vector<double> scan(DeviceTable[DeviceIndex].ADCMUXChannels, 0.0);
            if (uint32_t scanResult = ADC_GetScanV(DeviceIndex, scan.data())) return scanResult;
            volts = scan[0];
            return uint32_t{ERROR_SUCCESS};
        });
        if (result) return result;
        WriteCallerValue(pVolts, volts);
        return ERROR_SUCCESS;
    });
}
