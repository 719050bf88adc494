/*
 * Checks that BindWinUSB fills the WinUSB function table completely or leaves it empty. Each test
 * puts the simulated system into one state, binds, then compares WinUSBAvailable with the table
 * through two helpers. A half-filled table fails both helpers' expectations.
 */
#include <winapi/TestHooks.h>

#include "core/TransferFixture.h"
#include "core/WinUSB.h"

namespace tarqen::test {
namespace {

bool AnyBound() {
    return WinUSB.Initialize || WinUSB.Free || WinUSB.ControlTransfer || WinUSB.GetDescriptor ||
           WinUSB.QueryInterfaceSettings || WinUSB.QueryPipe || WinUSB.WritePipe || WinUSB.ReadPipe;
}

bool AllBound() {
    return WinUSB.Initialize && WinUSB.Free && WinUSB.ControlTransfer && WinUSB.GetDescriptor &&
           WinUSB.QueryInterfaceSettings && WinUSB.QueryPipe && WinUSB.WritePipe && WinUSB.ReadPipe;
}

class WinUSBBindingTest : public TransferFixture {
protected:
    void TearDown() override {
        // The table is global, so the order matters: the hidden export and WinUSB itself come back
        // first, and the last bind then refills the table for later tests.
        WinapiHideProcAddress("WinUsb_QueryPipe", false);
        TransferFixture::TearDown();  // WinUSB present again
        BindWinUSB();
    }
};

TEST_F(WinUSBBindingTest, BindsAllEightFunctions) {
    BindWinUSB();
    EXPECT_TRUE(WinUSBAvailable);
    EXPECT_TRUE(AllBound());
}

TEST_F(WinUSBBindingTest, AMissingFunctionLeavesWinUSBUnavailable) {
    WinapiHideProcAddress("WinUsb_QueryPipe", true);
    BindWinUSB();
    EXPECT_FALSE(WinUSBAvailable);
    EXPECT_FALSE(AnyBound());
}

TEST_F(WinUSBBindingTest, WithoutWinUSBNothingIsBound) {
    usbsim::SimBus::Instance().SetWinUSBPresent(false);
    BindWinUSB();
    EXPECT_FALSE(WinUSBAvailable);
    EXPECT_FALSE(AnyBound());
}

}  // namespace
}  // namespace tarqen::test
