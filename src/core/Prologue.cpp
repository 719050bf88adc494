// The steps nearly every device operation runs first: resolve the index,
// initialize the device on first use, and map a failed transfer to a result.
#include "core/CoreExports.h"
#include "core/ProductTable.h"
#include "core/SlotAccess.h"
#include "core/SlotClaim.h"
#include "core/Transfer.h"
#include "core/WinUSB.h"

namespace {

constexpr uint32_t UnknownProductId = 0xFFFFFFFF;

// The standard device-descriptor read.
constexpr uint8_t StandardRequestType = 0x00;
constexpr uint8_t GetDescriptorRequest = 0x06;
constexpr uint16_t DeviceDescriptorValue = 0x0100;
constexpr UCHAR DeviceDescriptorType = 1;
constexpr USHORT LanguageEnglishUS = 0x0409;
constexpr uint32_t DeviceDescriptorSize = 18;
constexpr size_t ProductIdOffset = 10;

// The firmware feature query and the bit of its reply that marks the newer feature set.
constexpr uint8_t VR_FirmwareQuery = 0xA3;
constexpr uint16_t FirmwareQueryValue = 0x8000;
constexpr uint16_t FirmwareQueryIndex = 1;
constexpr uint32_t FirmwareReplySize = 3;
constexpr uint8_t FirmwareReplyInvalid = 0xFF;
constexpr uint8_t FirmwareMinimumVersion = 3;
constexpr uint8_t Firmware20Feature = 0x02;

using DeviceDescriptor = uint8_t[DeviceDescriptorSize];

// Reads the device descriptor on the path the leased handles name; a
// descriptor shorter than 18 bytes gives 30 on both paths.
uint32_t ReadDeviceDescriptor(const SlotLease& lease, DeviceDescriptor& descriptor) {
    const SlotHandles& handles = lease.Handles();
    uint32_t size = DeviceDescriptorSize;
    if (handles.bCyUSB) {
        if (uint32_t result = DriverControlIn(lease, StandardRequestType, GetDescriptorRequest,
                                              DeviceDescriptorValue, 0, &size, descriptor))
            return result;
    } else {
        SetLastError(ERROR_GEN_FAILURE);  // a failure that sets no error of its own
        ULONG transferred = 0;
        if (!WinUSB.GetDescriptor(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handles.Handle), DeviceDescriptorType,
                                  0, LanguageEnglishUS, descriptor, DeviceDescriptorSize, &transferred))
            return MapTransferError(lease);
        size = transferred;
    }
    return size < DeviceDescriptorSize ? ERROR_READ_FAULT : ERROR_SUCCESS;
}

// Gives the slot the capabilities of its product. Fields the product table
// does not cover (the output image's bytes, stream state, workers) are kept:
// a bulk worker still running stays where ADC_BulkAbort and ADC_BulkPoll find
// it; a finished one is freed after this.
void InitializeCapabilities(TDeviceData& device, const ProductCapabilities& product) {
    device.DIOBytes = product.DIOBytes;
    device.DIOConfigBits = product.DIOConfigBits != 0 ? product.DIOConfigBits : product.DIOBytes;
    device.Counters = product.Counters;
    device.Tristates = product.Tristates;
    device.bGateSelectable = product.bGateSelectable;
    device.RootClock = product.RootClock;
    device.bGetName = product.bGetName;
    device.ConfigBytes = product.ConfigBytes;
    device.ImmDACs = product.ImmDACs;
    device.ImmADCs = product.ImmADCs;
    device.bDACBoardRange = product.bDACBoardRange;
    device.bDACChannelCal = product.bDACChannelCal;
    device.bDACStream = product.bDACStream;
    device.bDACDIOClock = product.bDACDIOClock;
    if (product.DACsUsed) device.DACsUsed = *product.DACsUsed;
    device.bADCBulk = product.bADCBulk;
    device.ADCChannels = product.ADCChannels;
    device.ADCMUXChannels = product.ADCMUXChannels;
    device.RangeShift = product.RangeShift;
    device.bDIOStream = product.bDIOStream;
    device.StreamingBlockSize = DefaultStreamingBlockSize;
    device.bDIODebounce = product.bDIODebounce;
    device.bDIOSPI = product.bDIOSPI;
    device.bSetCustomClocks = product.bSetCustomClocks;
    device.WDGBytes = product.WDGBytes;
    device.bClearFIFO = product.bClearFIFO;
    device.FlashSectors = product.FlashSectors;
    device.LastDIOData.resize(device.DIOBytes, 0);
}

}  // namespace

uint32_t EmptySlotResult(uint32_t DeviceIndex) {
    return DeviceTable[DeviceIndex].bDeviceWasHere ? ERROR_DEVICE_REMOVED : ERROR_FILE_NOT_FOUND;
}

uint32_t CheckDeviceIndex(uint32_t& DeviceIndex) {
    if (DeviceIndex != SoleDeviceIndex && DeviceIndex != FirstDeviceIndex)
        return DeviceIndex < MaxDevices ? ERROR_SUCCESS : ERROR_INVALID_INDEX;
    uint32_t found = NoDeviceIndex;
    for (uint32_t slot = 0; slot < MaxDevices; ++slot) {
        if (DeviceTable[slot].Handle == 0) continue;
        if (found != NoDeviceIndex) return ERROR_DUP_NAME;
        found = slot;
        if (DeviceIndex == FirstDeviceIndex) break;
    }
    if (found == NoDeviceIndex) return ERROR_FILE_NOT_FOUND;
    DeviceIndex = found;
    return ERROR_SUCCESS;
}

// Claimed before bOpen is read: an initialization then waits for this
// operation, or this operation for it.
uint32_t EnsureDeviceOpen(uint32_t DeviceIndex) {
    ClaimSlotForOperation(DeviceIndex);
    TDeviceData& device = DeviceTable[DeviceIndex];
    if (device.Handle == 0) return EmptySlotResult(DeviceIndex);
    if (device.bOpen) return ERROR_SUCCESS;
    const SlotInitializationClaim initializing(DeviceIndex, device.bOpen);
    if (!initializing.Needed()) return ERROR_SUCCESS;  // another thread initialized it meanwhile
    SlotLease lease(DeviceIndex);
    if (!lease) return EmptySlotResult(DeviceIndex);
    device.PID = UnknownProductId;
    DeviceDescriptor descriptor{};
    if (uint32_t result = ReadDeviceDescriptor(lease, descriptor)) return result;
    device.PID = static_cast<uint32_t>(descriptor[ProductIdOffset] | descriptor[ProductIdOffset + 1] << 8);
    InitializeCapabilities(device, CapabilitiesOf(static_cast<uint16_t>(device.PID)));
    FreeIdleADCWorker(DeviceIndex);  // a finished acquisition of the slot's earlier device
    device.bOpen = true;
    return ERROR_SUCCESS;
}

uint32_t OpenDevice(uint32_t& DeviceIndex) {
    if (uint32_t result = CheckDeviceIndex(DeviceIndex)) return result;
    return EnsureDeviceOpen(DeviceIndex);
}

namespace {

// The errors that say the device is gone. A cancelled transfer (995) is not one.
bool IsLostDeviceError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_HANDLE || error == ERROR_DEVICE_NOT_CONNECTED ||
           error == ERROR_DEVICE_REMOVED;
}

// What a lost device leaves in its slot once its handles are gone.
void ForgetLostDevice(TDeviceData& device) {
    device.bOpen = false;
    device.bDACOpen = false;
    device.bDACClosing = false;
}

}  // namespace

// Taking the lease leaves the last error as it was.
uint32_t MapTransferError(uint32_t DeviceIndex) {
    const SlotLease lease(DeviceIndex);
    return MapTransferError(lease);
}

uint32_t MapRequestFailure(uint32_t DeviceIndex, uint32_t result) {
    if (DeviceTable[DeviceIndex].Handle == 0) return EmptySlotResult(DeviceIndex);
    SetLastError(result);
    return MapTransferError(DeviceIndex);
}

uint32_t MapTransferError(const SlotLease& lease) {
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS) return ERROR_GEN_FAILURE;
    if (!IsLostDeviceError(error)) return error;
    if (ReleaseLostHandles(lease)) ForgetLostDevice(DeviceTable[lease.Slot()]);
    return ERROR_DEVICE_REMOVED;
}

uint32_t RequireFirmware20(uint32_t DeviceIndex) {
    TDeviceData& device = DeviceTable[DeviceIndex];
    if (device.bFirmware20) return ERROR_SUCCESS;
    uint8_t reply[FirmwareReplySize] = {};
    uint32_t size = FirmwareReplySize;
    if (uint32_t result =
            GenericVendorRead(DeviceIndex, VR_FirmwareQuery, FirmwareQueryValue, FirmwareQueryIndex, &size, reply))
        return result;
    const bool present = size >= FirmwareReplySize && reply[0] != FirmwareReplyInvalid &&
                         reply[0] >= FirmwareMinimumVersion && (reply[2] & Firmware20Feature) != 0;
    if (!present) return ERROR_NOT_SUPPORTED;
    device.bFirmware20 = true;
    return ERROR_SUCCESS;
}
