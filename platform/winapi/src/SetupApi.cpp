// SetupAPI over the simulated bus: a device-information set is a snapshot of
// the interface paths present for one interface class GUID when it was made.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <usbsim/SimBus.h>

#include "Handles.h"
#include "LastError.h"

using namespace winapi;

namespace {

// The error with which an injected enumeration fault fails a call.
constexpr DWORD InjectedFaultError = ERROR_GEN_FAILURE;
constexpr DWORD InterfaceActive = 0x1;  // SPINT_ACTIVE
// Bytes before the path text. The offset is used because sizeof would also count the declared part
// of the DevicePath array and any padding after it.
constexpr DWORD DetailHeaderSize = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// Immutable once built, so calls on several threads can read it without a lock, and pointers into
// the paths stay valid while a shared_ptr to the set is held.
class DeviceInterfaceSet : public Object {
public:
    static constexpr Kind ThisKind = Kind::DeviceInfoSet;
    DeviceInterfaceSet(GUID guid, std::optional<usbsim::Binding> binding, std::vector<std::string> paths)
        : Object(ThisKind), guid_(guid), binding_(binding), paths_(std::move(paths)) {}

    const GUID& Guid() const { return guid_; }
    std::optional<usbsim::Binding> GetBinding() const { return binding_; }
    const std::vector<std::string>& Paths() const { return paths_; }

private:
    const GUID guid_;
    const std::optional<usbsim::Binding> binding_;  // none for a GUID no binding registers
    const std::vector<std::string> paths_;
};

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Tries each binding's registered GUID against the caller's bytes. No match is not an error here:
// it leads to an empty set.
std::optional<usbsim::Binding> BindingOf(const GUID& guid) {
    for (usbsim::Binding binding : {usbsim::Binding::KernelDriver, usbsim::Binding::WinUSB}) {
        const usbsim::GuidBytes bytes = usbsim::InterfaceGuidOf(binding);
        if (std::memcmp(bytes.data(), &guid, sizeof(GUID)) == 0) return binding;
    }
    return std::nullopt;
}

// Reads the fault from the bus at call time, not from the snapshot, so a fault injected after the
// set was made still takes effect. A set without a binding gets a default fault.
usbsim::SimBus::EnumerationFault FaultOf(const DeviceInterfaceSet& set) {
    if (!set.GetBinding()) return {};
    return usbsim::SimBus::Instance().GetEnumerationFault(*set.GetBinding());
}

// The member an interface data block names, or nullptr with the last error set.
const std::string* MemberOf(const DeviceInterfaceSet& set, PSP_DEVICE_INTERFACE_DATA data) {
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail<const std::string*>(ERROR_INVALID_USER_BUFFER, nullptr);
    // Reserved carries the index that SetupDiEnumDeviceInterfaces stored. It is only checked
    // against this set's size, so a block must be used with the set that filled it.
    if (data->Reserved >= set.Paths().size()) return Fail<const std::string*>(ERROR_INVALID_PARAMETER, nullptr);
    return &set.Paths()[data->Reserved];
}

}  // namespace

// Only DIGCF_DEVICEINTERFACE is looked at in the flags, and the enumerator and parent window are
// ignored. Failure is INVALID_HANDLE_VALUE, not null, so callers must compare with that.
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR, HWND, DWORD Flags) {
    if (!ClassGuid || !(Flags & DIGCF_DEVICEINTERFACE)) return Fail<HDEVINFO>(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const std::optional<usbsim::Binding> binding = BindingOf(*ClassGuid);
    std::vector<std::string> paths;
    if (binding) {
        const usbsim::SimBus& bus = usbsim::SimBus::Instance();
        if (bus.GetEnumerationFault(*binding).failClassDevs)
            return Fail<HDEVINFO>(InjectedFaultError, INVALID_HANDLE_VALUE);
        paths = bus.InterfacePaths(*binding);
    }
    // A GUID without a binding still gets a valid handle, to a set with no paths; its first
    // enumeration then ends with ERROR_NO_MORE_ITEMS. The caller releases the handle with
    // SetupDiDestroyDeviceInfoList, as CloseHandle refuses this kind.
    return InsertObject(std::make_shared<DeviceInterfaceSet>(*ClassGuid, binding, std::move(paths)));
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    std::shared_ptr<DeviceInterfaceSet> set = FindObjectAs<DeviceInterfaceSet>(DeviceInfoSet);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (DeviceInfoData || !InterfaceClassGuid) return Fail(ERROR_INVALID_PARAMETER);
    if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // A different class GUID counts as an empty list, not as a bad argument. With 2 paths, indexes
    // 0 and 1 succeed and 2 ends the caller's loop.
    if (!SameGuid(*InterfaceClassGuid, set->Guid()) || MemberIndex >= set->Paths().size())
        return Fail(ERROR_NO_MORE_ITEMS);
    DeviceInterfaceData->InterfaceClassGuid = set->Guid();
    DeviceInterfaceData->Flags = InterfaceActive;
    DeviceInterfaceData->Reserved = MemberIndex;
    return TRUE;
}

// Without a buffer (size 0) this is the size query: FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size the block needs.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData) {
    std::shared_ptr<DeviceInterfaceSet> set = FindObjectAs<DeviceInterfaceSet>(DeviceInfoSet);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (DeviceInfoData) return Fail(ERROR_INVALID_PARAMETER);
    const std::string* path = MemberOf(*set, DeviceInterfaceData);
    if (!path) return FALSE;
    // Header, path and terminating zero. With a 4-byte header, a path of 60 characters needs 4 +
    // 60 + 1 = 65 bytes.
    const DWORD required = DetailHeaderSize + static_cast<DWORD>(path->size()) + 1;
    const usbsim::SimBus::EnumerationFault fault = FaultOf(*set);

    if (!DeviceInterfaceDetailData) {
        if (DeviceInterfaceDetailDataSize != 0) return Fail(ERROR_INVALID_USER_BUFFER);
        // An injected size replaces the true one in this query only. If it reports 20 where 65 are
        // needed, a caller that allocates 20 bytes is turned away by the size check further down,
        // and nothing is copied.
        if (RequiredSize) *RequiredSize = fault.requiredSize.value_or(required);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // The smallest acceptable buffer holds the header and an empty string. cbSize must be the size
    // of the fixed structure, not of the whole buffer.
    if (DeviceInterfaceDetailDataSize < DetailHeaderSize + 1 ||
        DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Tested after the buffer checks, so with this fault the size query still answers normally and
    // the failure shows up in the second call.
    if (fault.failDetail) return Fail(InjectedFaultError);
    // Stored before the size comparison, so a caller whose buffer is too small learns the size to
    // retry with.
    if (RequiredSize) *RequiredSize = required;
    if (DeviceInterfaceDetailDataSize < required) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DeviceInterfaceDetailData->DevicePath, path->c_str(), path->size() + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    if (!RemoveObject(DeviceInfoSet, {Kind::DeviceInfoSet})) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
