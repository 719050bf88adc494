// A VB entry answers exactly as its operation: the same result and the same
// last-error value, for codes from the guards too.
#include <usbsim/SimDevice.h>

#include "LibraryTest.h"
#include "common/InaccessiblePage.h"

namespace exports_test {
namespace {

using VBEntriesTest = LibraryTest;

// For each index the plain operation sets the expectation and the VB entry has to repeat it. No
// fixed values are given, so the test holds the two to each other and not to a particular answer.
TEST_F(VBEntriesTest, ResolveDeviceIndexGivesTheSameIndexAndLastError) {
    usbsim::SimBus::Instance().Attach(DigitalProduct);
    usbsim::SimBus::Instance().Attach(DigitalProduct);
    TLoadedModule& library = LoadLibrary();
    auto plain = library.Get<uint32_t(uint32_t)>("ResolveDeviceIndex");
    auto vb = library.Get<uint32_t(uint32_t)>("VBResolveDeviceIndex");
    // With two devices attached, the list covers indices below and at the device count, both sides
    // of 32, and the last three values of the 32-bit range.
    for (uint32_t index : {0u, 1u, 2u, 31u, 32u, 0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        const TOutcome expected = Observe([&] { return plain(index); });
        EXPECT_EQ(Observe([&] { return vb(index); }), expected) << "index " << index;
    }
}

TEST_F(VBEntriesTest, GenericVendorReadIntoAnInaccessiblePageGives998ThroughBoth) {
    auto device = usbsim::SimBus::Instance().Attach(DigitalProduct);
    usbsim::ScriptedReply reply;
    reply.reply = usbsim::ControlReply::Ack({1, 2, 3, 4});
    device->Script(usbsim::RequestMatch::Request(0xC7), reply);
    const InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    TLoadedModule& library = LoadLibrary();
    using GenericVendorRead = uint32_t(uint32_t, uint8_t, uint16_t, uint16_t, uint32_t*, void*);
    auto readThrough = [&](const char* name) {
        // The size is passed by pointer, so each call starts from a fresh 4; a value changed by
        // the first call cannot influence the second.
        uint32_t size = 4;
        return Observe([&] { return library.Get<GenericVendorRead>(name)(0, 0xC7, 0, 0, &size, page.Bytes()); });
    };
    const TOutcome expected = readThrough("GenericVendorRead");
    // The absolute code is checked too, since two equal but wrong answers would pass the
    // comparison below.
    EXPECT_EQ(expected.result, ERROR_NOACCESS);
    EXPECT_EQ(readThrough("VBGenericVendorRead"), expected);
}

}  // namespace
}  // namespace exports_test
