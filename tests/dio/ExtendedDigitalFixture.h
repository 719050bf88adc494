// A 4-port device with the extended-feature firmware, for the automap, PWM,
// latch and debounce operations.
#pragma once

#include <cstdint>
#include <numeric>

#include "common/ExtendedFeatureFixture.h"
#include "dio/ExtendedDigital.h"

namespace tarqen::test {

constexpr uint16_t FourPorts = 0x800C;
constexpr uint16_t NoPortsProduct = 0x8020;

using Command = usbsim::ExtendedFeaturesModel::Command;

class ExtendedDigitalTest : public ExtendedFeatureTest {
protected:
    void SetUp() override {
        ExtendedFeatureTest::SetUp();
        AttachDevice(FourPorts);
    }
};

// 1, 2, 3, ... `size` bytes.
inline Bytes Counting(size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    return bytes;
}

}  // namespace tarqen::test
