// Shared helpers of the winapi tests: an empty simulated bus per test, device
// files opened as the library opens them, and bounded waits (the thread helper
// is the usbsim suite's, the limit common/HangLimit.h's).
#pragma once

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "usbsim/UsbSimTest.h"

#include <usbsim/SimBus.h>
#include <winapi/Windows.h>

namespace winapi::test {

using usbsim::test::BareProduct;
using usbsim::test::RunOnThread;

inline GUID GuidOf(usbsim::Binding binding) {
    GUID guid;
    const usbsim::GuidBytes bytes = usbsim::InterfaceGuidOf(binding);
    std::memcpy(&guid, bytes.data(), sizeof guid);
    return guid;
}

// An empty bus per test.
class SimBusTest : public usbsim::test::UsbSimTest {
protected:
    // CreateFileA as the library opens a device interface.
    static HANDLE OpenDevice(const std::string& path, DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE,
                             DWORD flags = FILE_FLAG_OVERLAPPED) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    }
};

template <class Result>
bool Ready(std::future<Result>& future) {
    return future.wait_for(HangLimit) == std::future_status::ready;
}

}  // namespace winapi::test
