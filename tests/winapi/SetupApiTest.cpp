// SetupAPI enumeration of both interface classes over the simulated bus, with
// the size query, the block sizes Windows checks, and the enumeration faults.
#include <string>
#include <vector>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

using usbsim::Binding;
using usbsim::SimBus;

// Both flags are needed for an interface set; BadSetsAndFlagsAreRefused shows that DIGCF_PRESENT
// alone gives ERROR_INVALID_PARAMETER.
constexpr DWORD PresentInterfaces = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;
// Bytes in front of the path, which is the DWORD cbSize, so 4. This differs from the 8 that cbSize
// itself must hold, because the structure's size also counts one path character and padding.
constexpr DWORD DetailHeader = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// Holds one open device information set and the GUID it was made for. Open fills both, Member and
// Paths read them, and TearDown destroys whatever set is still open. A test that destroys the set
// itself has to put INVALID_HANDLE_VALUE back into set_ or open another one, or the expectation in
// TearDown fails on a stale handle.
class SetupApi : public SimBusTest {
protected:
    void TearDown() override {
        if (set_ != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set_));
        }
        SimBusTest::TearDown();
    }

    HDEVINFO Open(Binding binding) {
        guid_ = GuidOf(binding);
        // A failed call leaves INVALID_HANDLE_VALUE in set_, so TearDown then has nothing to
        // destroy.
        set_ = SetupDiGetClassDevsA(&guid_, nullptr, nullptr, PresentInterfaces);
        return set_;
    }

    // Member `index` of the open set, or FALSE with the enumeration's error.
    BOOL Member(DWORD index, SP_DEVICE_INTERFACE_DATA& data) {
        data = {};
        // The enumeration refuses a structure whose cbSize is not its own size, so it is set again
        // after the clearing.
        data.cbSize = sizeof data;
        return SetupDiEnumDeviceInterfaces(set_, nullptr, &guid_, index, &data);
    }

    // Every path the set lists, read as the library reads them: the size query, then the detail call.
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        SP_DEVICE_INTERFACE_DATA data;
        // Member fills data afresh for every index, and its first failure ends the loop. The check
        // after the loop then tells a normal end from any other error.
        for (DWORD i = 0; Member(i, data); ++i) {
            DWORD required = 0;
            // The result is ignored because a size query returns FALSE even when it works;
            // required carries the answer. It starts at 0, so a query that stores nothing leads to
            // the skip below.
            SetupDiGetDeviceInterfaceDetailA(set_, &data, nullptr, 0, &required, nullptr);
            std::vector<char> block(required);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(block.data());
            // A block smaller than the structure has no room for cbSize and the alignment bytes. A
            // reported size of 0 gives an empty vector, and this line keeps the next one from
            // writing to it.
            if (required < sizeof *detail) continue;
            detail->cbSize = sizeof *detail;
            // A member whose detail call fails is left out without ending the enumeration, which
            // is how the fault test gets an empty list from a set that has a member.
            if (SetupDiGetDeviceInterfaceDetailA(set_, &data, detail, required, nullptr, nullptr))
                paths.emplace_back(detail->DevicePath);
        }
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
        return paths;
    }

    GUID guid_{};
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
};

TEST_F(SetupApi, EachClassListsItsPresentPathsInAttachOrder) {
    auto kd1 = SimBus::Instance().Attach(BareProduct, Binding::KernelDriver);
    auto wu = SimBus::Instance().Attach(BareProduct, Binding::WinUSB);
    // The explicit path sets the third device apart from a generated one. It has 15 characters, so
    // its detail block needs 4 + 15 + 1 = 20 bytes.
    auto kd2 = SimBus::Instance().Attach(BareProduct, Binding::KernelDriver, "\\\\?\\custom#path");
    ASSERT_NE(Open(Binding::KernelDriver), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Paths(), (std::vector{kd1->InterfacePath(), kd2->InterfacePath()}));
    ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set_));

    // The first set is already destroyed, so Open may overwrite set_ without leaking it. The
    // WinUSB device was attached between the other two, so a missing class filter would show in
    // either list.
    ASSERT_NE(Open(Binding::WinUSB), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Paths(), std::vector{wu->InterfacePath()});
}

TEST_F(SetupApi, ASetIsASnapshotOfWhenItWasMade) {
    auto kept = SimBus::Instance().Attach(BareProduct);
    auto unplugged = SimBus::Instance().Attach(BareProduct);
    ASSERT_NE(Open(Binding::KernelDriver), INVALID_HANDLE_VALUE);
    // The detach and the new attach both come after Open. The set must still list the unplugged
    // path and must not list the newcomer.
    SimBus::Instance().Detach(unplugged);
    SimBus::Instance().Attach(BareProduct);
    EXPECT_EQ(Paths(), (std::vector{kept->InterfacePath(), unplugged->InterfacePath()}));
}

TEST_F(SetupApi, AnUnknownClassIsAnEmptySet) {
    SimBus::Instance().Attach(BareProduct);
    // A GUID that belongs to neither binding. It goes into guid_ because Member passes that field
    // on, so the enumeration asks for the same class as the set.
    guid_ = GUID{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    set_ = SetupDiGetClassDevsA(&guid_, nullptr, nullptr, PresentInterfaces);
    ASSERT_NE(set_, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Paths().empty());
}

TEST_F(SetupApi, EnumerationEndsWithNoMoreItemsAndChecksItsArguments) {
    // With a single device, index 0 is the last member and index 1 the first one past the end.
    SimBus::Instance().Attach(BareProduct);
    Open(Binding::KernelDriver);
    SP_DEVICE_INTERFACE_DATA data{};
    ASSERT_TRUE(Member(0, data));
    EXPECT_EQ(std::memcmp(&data.InterfaceClassGuid, &guid_, sizeof guid_), 0);

    const GUID otherGuid = GuidOf(Binding::WinUSB);
    SP_DEVICE_INTERFACE_DATA wrongSize{};
    // Gives 28 where 32 is required. The structure is otherwise usable, so cbSize is what the call
    // objects to.
    wrongSize.cbSize = sizeof wrongSize - 4;
    SP_DEVINFO_DATA element{};
    struct Case {
        const char* what;
        HDEVINFO set;
        PSP_DEVINFO_DATA element;
        const GUID* guid;
        DWORD index;
        PSP_DEVICE_INTERFACE_DATA data;
        DWORD error;
    };
    for (const Case& c : {
             Case{"past the last member", set_, nullptr, &guid_, 1, &data, ERROR_NO_MORE_ITEMS},
             Case{"another class's GUID", set_, nullptr, &otherGuid, 0, &data, ERROR_NO_MORE_ITEMS},
             Case{"a bad set", nullptr, nullptr, &guid_, 0, &data, ERROR_INVALID_HANDLE},
             Case{"no GUID", set_, nullptr, nullptr, 0, &data, ERROR_INVALID_PARAMETER},
             Case{"a device-information element", set_, &element, &guid_, 0, &data, ERROR_INVALID_PARAMETER},
             Case{"cbSize not 32", set_, nullptr, &guid_, 0, &wrongSize, ERROR_INVALID_USER_BUFFER},
             Case{"no interface data", set_, nullptr, &guid_, 0, nullptr, ERROR_INVALID_USER_BUFFER},
         }) {
        // The last error is cleared so that a code left by the previous case cannot satisfy the
        // check after this one.
        SetLastError(0);
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(c.set, c.element, c.guid, c.index, c.data)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(SetupApi, DetailSizeQueryAndBlockChecks) {
    auto device = SimBus::Instance().Attach(BareProduct);
    const std::string& path = device->InterfacePath();
    // The required size counts the header, the path and its NUL, but not the structure's trailing
    // padding.
    const DWORD required = DetailHeader + static_cast<DWORD>(path.size()) + 1;
    Open(Binding::KernelDriver);
    SP_DEVICE_INTERFACE_DATA data;
    ASSERT_TRUE(Member(0, data));

    DWORD reported = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set_, &data, nullptr, 0, &reported, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(reported, required);

    // The extra 8 bytes serve the last case. The 'x' fill exposes a missing terminator, because
    // the string read from DevicePath would then run on past the path.
    std::vector<char> block(required + 8, 'x');
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(block.data());
    struct Case {
        const char* what;
        DWORD cbSize;
        DWORD size;
        DWORD error;  // 0: succeeds
    };
    // The cases separate two kinds of refusal. A wrong cbSize, or a size below 4 + 1 = 5 bytes, is
    // ERROR_INVALID_USER_BUFFER; a block that passes those checks but cannot hold the whole path
    // is ERROR_INSUFFICIENT_BUFFER.
    for (const Case& c : {
             Case{"cbSize 5 (the 32-bit value)", 5, required, ERROR_INVALID_USER_BUFFER},
             Case{"cbSize 0", 0, required, ERROR_INVALID_USER_BUFFER},
             Case{"smaller than the header and one character", 8, DetailHeader, ERROR_INVALID_USER_BUFFER},
             Case{"one byte short of the path's NUL", 8, required - 1, ERROR_INSUFFICIENT_BUFFER},
             Case{"exactly the required size", 8, required, 0},
             Case{"larger than required", 8, required + 8, 0},
         }) {
        detail->cbSize = c.cbSize;
        reported = 0;
        SetLastError(0);
        const BOOL ok = SetupDiGetDeviceInterfaceDetailA(set_, &data, detail, c.size, &reported, nullptr);
        EXPECT_EQ(ok, c.error == 0 ? TRUE : FALSE) << c.what;
        // For the successful cases the expected code is 0, so this also checks that success leaves
        // the cleared last error alone.
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(std::string(detail->DevicePath), path) << c.what;
        }
        // The required size is checked on success and when the block is too short. For a malformed
        // block the test makes no demand on it.
        if (c.error != ERROR_INVALID_USER_BUFFER) {
            EXPECT_EQ(reported, required) << c.what;
        }
    }
    // A size without a block is refused; a member the set does not have is a bad parameter.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set_, &data, nullptr, required, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    // The same size query gave ERROR_INSUFFICIENT_BUFFER earlier; only Reserved differs now, so
    // this field is what ties the data to a member of the set.
    data.Reserved = 5;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set_, &data, nullptr, 0, &reported, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SetupApi, EnumerationFaultsApplyToTheirBindingOnly) {
    auto kd = SimBus::Instance().Attach(BareProduct, Binding::KernelDriver);
    auto wu = SimBus::Instance().Attach(BareProduct, Binding::WinUSB);
    struct Case {
        const char* what;
        SimBus::EnumerationFault fault;
        bool classDevsFails;
        std::optional<DWORD> reportedSize;  // nullopt: the true size
    };
    for (const Case& c : {
             Case{"failClassDevs", {true, std::nullopt, false}, true, std::nullopt},
             Case{"requiredSize 0", {false, 0u, false}, false, 0u},
             Case{"requiredSize too small", {false, 10u, false}, false, 10u},
             Case{"failDetail", {false, std::nullopt, true}, false, std::nullopt},
         }) {
        // The fault for this binding is replaced on every pass: after the first case has made
        // SetupDiGetClassDevsA fail, the second needs it to succeed again.
        SimBus::Instance().SetEnumerationFault(Binding::KernelDriver, c.fault);
        ASSERT_NE(Open(Binding::WinUSB), INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(Paths(), std::vector{wu->InterfacePath()}) << c.what;
        ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set_));
        // Marks the set as gone, so that an assertion failing before the next Open does not make
        // TearDown destroy it twice.
        set_ = INVALID_HANDLE_VALUE;

        SetLastError(0);
        if (c.classDevsFails) {
            EXPECT_EQ(Open(Binding::KernelDriver), INVALID_HANDLE_VALUE) << c.what;
            EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << c.what;
            // Open stored INVALID_HANDLE_VALUE, so there is no set to enumerate or destroy in this
            // case.
            continue;
        }
        ASSERT_NE(Open(Binding::KernelDriver), INVALID_HANDLE_VALUE) << c.what;
        SP_DEVICE_INTERFACE_DATA data;
        ASSERT_TRUE(Member(0, data)) << c.what;
        DWORD reported = 0;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set_, &data, nullptr, 0, &reported, nullptr));
        EXPECT_EQ(reported, c.reportedSize.value_or(DetailHeader + kd->InterfacePath().size() + 1)) << c.what;
        // The list is empty for a different reason in each case: 0 is below the 8-byte structure
        // and is skipped, 10 passes that check but is too short for the path, and failDetail
        // refuses a block of the right size.
        EXPECT_TRUE(Paths().empty()) << c.what;
        ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set_));
        set_ = INVALID_HANDLE_VALUE;
    }
}

TEST_F(SetupApi, BadSetsAndFlagsAreRefused) {
    EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, PresentInterfaces), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const GUID guid = GuidOf(Binding::KernelDriver);
    EXPECT_EQ(SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // An event is a live handle of another kind. That CloseHandle still succeeds afterwards shows
    // the refused destroy did not release it.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(event));  // not a set
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(event));
    Open(Binding::KernelDriver);
    ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set_));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set_));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    set_ = INVALID_HANDLE_VALUE;
}

}  // namespace
}  // namespace winapi::test
