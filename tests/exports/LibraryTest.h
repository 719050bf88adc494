// Fixture of the export tests: a fresh bus, then libtarqen.so loaded the way
// an application loads it; the unload at the end must unmap it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include <usbsim/SimBus.h>

#include "LoadedModule.h"

namespace exports_test {

constexpr uint16_t DigitalProduct = 0x8002;

// A result with the last-error value the call left.
struct TOutcome {
    uint32_t result;
    DWORD lastError;
    bool operator==(const TOutcome&) const = default;
};

inline void PrintTo(const TOutcome& outcome, std::ostream* out) {
    *out << "result " << outcome.result << ", last error " << outcome.lastError;
}

// Calls `operation`, starting from a last-error value no operation leaves.
template <class Call>
TOutcome Observe(Call&& operation) {
    SetLastError(0xC0FFEE);
    const uint32_t result = operation();
    return {result, GetLastError()};
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { usbsim::SimBus::Instance().Reset(); }
    void TearDown() override {
        UnloadLibrary();
        usbsim::SimBus::Instance().Reset();
    }

    // Loads the library: its load-time scan sees the bus as it is now.
    TLoadedModule& LoadLibrary() {
        library_.emplace(TARQEN_LIBRARY_PATH);
        EXPECT_TRUE(library_->IsOpen()) << library_->Error();
        return *library_;
    }

    void UnloadLibrary() {
        if (!library_) return;
        library_.reset();
        EXPECT_FALSE(IsLoaded(TARQEN_LIBRARY_PATH)) << "dlclose left the library mapped";
    }

    TLoadedModule& Library() { return *library_; }

private:
    std::optional<TLoadedModule> library_;
};

}  // namespace exports_test
