// The Windows error codes that the simulated host stack and firmware report.
#pragma once

#include <cstdint>

namespace usbsim::error {

constexpr uint32_t FileNotFound = 2;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t GenFailure = 31;  // a stalled control request
constexpr uint32_t NotSupported = 50;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t NoMoreItems = 259;
constexpr uint32_t OperationAborted = 995;  // a host call cancelled while it waited
constexpr uint32_t NoAccess = 998;  // a host buffer the process cannot reach
constexpr uint32_t DeviceNotConnected = 1167;

}  // namespace usbsim::error
