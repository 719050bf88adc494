// What loading and unloading the library does: one scan at load, nothing
// kept across an unload, and handles the old instance left open stay held.
#include <TARQEN.h>

#include <winapi/TestHooks.h>

#include "AllocationFailure.h"
#include "LibraryTest.h"

namespace exports_test {
namespace {

using usbsim::Binding;
using usbsim::SimBus;

// What ResolveDeviceIndex says of the table, which it reads without a scan.
TOutcome Resolve(TLoadedModule& library, uint32_t index) {
    auto resolve = library.Get<uint32_t(uint32_t)>("ResolveDeviceIndex");
    return Observe([&] { return resolve(index); });
}

uint32_t GetDevices(TLoadedModule& library) { return library.Get<uint32_t()>("GetDevices")(); }

using LoadTest = LibraryTest;

TEST_F(LoadTest, WithNoDeviceTheTableIsEmpty) {
    TLoadedModule& library = LoadLibrary();
    EXPECT_EQ(Resolve(library, TARQEN_FIRST_DEVICE), (TOutcome{TARQEN_NO_DEVICE, ERROR_FILE_NOT_FOUND}));
    EXPECT_EQ(GetDevices(library), 0u);
}

// A device attached after the load stays unseen: the operations scan no more.
TEST_F(LoadTest, ScansOnceAtLoad) {
    SimBus::Instance().Attach(DigitalProduct);
    TLoadedModule& library = LoadLibrary();
    SimBus::Instance().Attach(DigitalProduct);
    EXPECT_EQ(Resolve(library, TARQEN_SOLE_DEVICE), (TOutcome{0, ERROR_SUCCESS}));
    EXPECT_EQ(Resolve(library, TARQEN_SOLE_DEVICE), (TOutcome{0, ERROR_SUCCESS}));
}

// The load survives a start that runs out of memory; an operation fails
// while memory stays short, and the next one starts the library.
TEST_F(LoadTest, AStartThatRunsOutOfMemoryRunsAgainAtTheNextOperation) {
    SimBus::Instance().Attach(DigitalProduct);
    auto resolve = [&] {
        TFailingAllocations failing;
        return LoadLibrary().Get<uint32_t(uint32_t)>("ResolveDeviceIndex");
    }();
    {
        TFailingAllocations failing;
        EXPECT_EQ(resolve(TARQEN_SOLE_DEVICE), TARQEN_NO_DEVICE);
    }
    EXPECT_EQ(Resolve(Library(), TARQEN_SOLE_DEVICE), (TOutcome{0, ERROR_SUCCESS}));
}

TEST_F(LoadTest, WithoutWinUSBOnlyTheKernelDriverPassRuns) {
    SimBus::Instance().Attach(DigitalProduct, Binding::WinUSB);
    SimBus::Instance().Attach(DigitalProduct, Binding::KernelDriver);
    SimBus::Instance().SetWinUSBPresent(false);
    TLoadedModule& library = LoadLibrary();
    EXPECT_EQ(Resolve(library, TARQEN_SOLE_DEVICE), (TOutcome{0, ERROR_SUCCESS}));
    EXPECT_EQ(GetDevices(library), 0x1u);
}

// The unload closes every connection the library holds, so a reload finds
// every device again and load cycles leave the kernel objects flat.
TEST_F(LoadTest, AnUnloadClosesEveryConnectionAndAReloadFindsEveryDevice) {
    SimBus::Instance().Attach(DigitalProduct, Binding::WinUSB);
    SimBus::Instance().Attach(DigitalProduct, Binding::KernelDriver);
    EXPECT_EQ(GetDevices(LoadLibrary()), 0x3u);
    UnloadLibrary();
    const size_t objects = WinapiObjectCount();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        TLoadedModule& reloaded = LoadLibrary();
        EXPECT_EQ(Resolve(reloaded, TARQEN_SOLE_DEVICE), (TOutcome{TARQEN_NO_DEVICE, ERROR_DUP_NAME}));
        EXPECT_EQ(GetDevices(reloaded), 0x3u);
        UnloadLibrary();
        EXPECT_EQ(WinapiObjectCount(), objects);
    }
}

}  // namespace
}  // namespace exports_test
