// Run-time binding of "WinUSB.dll" and its eight functions.
#include <array>

#include <winapi/TestHooks.h>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

using Modules = SimBusTest;

// Follows the module through loading, looking up functions and freeing, with the simulated bus
// deciding whether the library exists at all. Loads are counted, and lookups work until the last
// one is freed. Module names ignore case, but function names must match exactly, and a test hook
// can hide a single function.
constexpr std::array<const char*, 8> WinUsbFunctionNames = {
    "WinUsb_Initialize",        "WinUsb_Free",      "WinUsb_ControlTransfer", "WinUsb_GetDescriptor",
    "WinUsb_QueryInterfaceSettings", "WinUsb_QueryPipe", "WinUsb_WritePipe",       "WinUsb_ReadPipe"};

TEST_F(Modules, WinUsbLoadsWhileTheBusHasItUnderAnyCaseOfItsName) {
    for (const char16_t* name : {u"WinUSB.dll", u"winusb.DLL"}) {
        HMODULE byW = LoadLibraryW(name);
        HMODULE byExW = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        EXPECT_NE(byW, nullptr);
        EXPECT_EQ(byExW, byW);  // loaded once, counted twice
        EXPECT_TRUE(FreeLibrary(byW));
        // Two loads make a count of 2. The first free leaves 1, so the lookup still works; the
        // second leaves 0, after which both the lookup and a further free fail on the same value.
        EXPECT_NE(GetProcAddress(byW, "WinUsb_Free"), nullptr);  // still loaded once
        EXPECT_TRUE(FreeLibrary(byExW));
        EXPECT_EQ(GetProcAddress(byW, "WinUsb_Free"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_FALSE(FreeLibrary(byW));
    }
}

TEST_F(Modules, OtherModulesAndAnAbsentWinUsbAreNotFound) {
    usbsim::SimBus::Instance().SetWinUSBPresent(false);
    EXPECT_EQ(LoadLibraryW(u"WinUSB.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryExW(u"WinUSB.dll", nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Present again, so the failures that follow come from the names and flags and not from the
    // missing library.
    usbsim::SimBus::Instance().SetWinUSBPresent(true);
    EXPECT_EQ(LoadLibraryW(u"kernel32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A name that merely begins with the right one does not match.
    EXPECT_EQ(LoadLibraryW(u"WinUSB.dll.bak"), nullptr);
    EXPECT_EQ(LoadLibraryExW(u"WinUSB.dll", nullptr, 0x1), nullptr);  // flags not supported
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Modules, GetProcAddressFindsTheEightFunctionsByName) {
    HMODULE winUsb = LoadLibraryW(u"WinUSB.dll");
    ASSERT_NE(winUsb, nullptr);
    // This one is compared with the linked function itself; the loop below only asks that each
    // name is found.
    EXPECT_EQ(GetProcAddress(winUsb, "WinUsb_Free"), reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&WinUsb_Free)));
    for (const char* name : WinUsbFunctionNames) EXPECT_NE(GetProcAddress(winUsb, name), nullptr) << name;
    for (const char* name : {"WinUsb_AbortPipe", "winusb_free", ""}) {
        EXPECT_EQ(GetProcAddress(winUsb, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    // Windows reads such a small pointer value as an ordinal number, so it must be refused without
    // being read as a string.
    EXPECT_EQ(GetProcAddress(winUsb, reinterpret_cast<LPCSTR>(uintptr_t{1})), nullptr);  // ordinal
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(winUsb));
}

TEST_F(Modules, AHiddenFunctionIsNotFoundUntilShownAgain) {
    HMODULE winUsb = LoadLibraryW(u"WinUSB.dll");
    // Hiding takes effect on a module that is already loaded, and showing the name again works
    // with the same handle. The lookup is therefore decided at each call, not when the library is
    // loaded.
    WinapiHideProcAddress("WinUsb_QueryPipe", true);
    EXPECT_EQ(GetProcAddress(winUsb, "WinUsb_QueryPipe"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(winUsb, "WinUsb_ReadPipe"), nullptr);
    WinapiHideProcAddress("WinUsb_QueryPipe", false);
    EXPECT_NE(GetProcAddress(winUsb, "WinUsb_QueryPipe"), nullptr);
    EXPECT_TRUE(FreeLibrary(winUsb));
}

}  // namespace
}  // namespace winapi::test
