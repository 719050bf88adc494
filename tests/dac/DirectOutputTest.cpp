// Direct writes of the analog outputs: the checks in their order, the exact
// requests, and the combined write that leaves the digital output image alone.
#include <functional>
#include <vector>

#include "AnalogOutputDevice.h"
#include "common/InaccessiblePage.h"
#include "dac/AnalogOutput.h"

namespace {

// The tests call the direct output functions on a simulated device and compare the returned code
// and the exact vendor requests with what is expected. Cases with a simple call are rows of this
// type, which Run executes one by one on a new device; the multi-channel and stream cases have
// their own row types and loops. Several tests also read back the simulated outputs, to show that
// the requests had the intended effect. The stream test sets the slot's state flags by hand and
// starts no stream.
struct Call {
    const char* name;
    uint16_t productId;
    // Stored as a callable because it may run only after Run has attached the row's device.
    std::function<uint32_t()> call;
    uint32_t expected;
    // The full log text with data stages, as Sent() gives it; refused calls are expected to log no
    // vendor request.
    const char* sent;
};

// Each call on a freshly attached device: its result and what it sent.
class DirectOutputTest : public AnalogOutputTest {
protected:
    // Restart comes before the attach, so rows do not depend on each other and the device of the
    // last row is still attached on return.
    void Run(const std::vector<Call>& calls) {
        for (const auto& c : calls) {
            SCOPED_TRACE(c.name);
            Restart();
            AttachOutputs(c.productId);
            EXPECT_EQ(c.call(), c.expected);
            EXPECT_EQ(Sent(), c.sent);
        }
    }
};

TEST_F(DirectOutputTest, DACDirectChecksInOrderThenSendsValueAndChannel) {
    // The value travels in the value field and the channel in the index field, with no data stage.
    // Channel 99 on a device without outputs gives the code for the missing outputs, which shows
    // that this check comes before the channel check.
    Run({
        {"last channel", EightOutputs, [] { return DACDirect(Slot, 7, 0x1234); }, ERROR_SUCCESS,
         "CTRL KD 40 B3 1234 0007 0000\n"},
        {"channel equal to ImmDACs", EightOutputs, [] { return DACDirect(Slot, 8, 1); }, ERROR_INVALID_ADDRESS, ""},
        {"no outputs", NoOutputs, [] { return DACDirect(Slot, 0, 1); }, ERROR_BAD_TOKEN_TYPE, ""},
        {"no outputs, bad channel", PortsOnly, [] { return DACDirect(Slot, 99, 1); }, ERROR_BAD_TOKEN_TYPE, ""},
        {"empty slot", EightOutputs, [] { return DACDirect(5, 0, 1); }, ERROR_FILE_NOT_FOUND, ""},
        {"index out of range", EightOutputs, [] { return DACDirect(40, 0, 1); }, ERROR_INVALID_INDEX, ""},
    });
}

TEST_F(DirectOutputTest, DACDirectSetsTheChannelAndPassesFailuresOn) {
    AttachOutputs(TwoOutputsWithRange);
    EXPECT_EQ(DACDirect(Slot, 1, 0xBEEF), ERROR_SUCCESS);
    EXPECT_EQ(Outputs().Outputs(), (std::vector<uint16_t>{0, 0xBEEF}));

    // Fails a single write, so the next error can come only from the unplugged device.
    FailRequest(VR_DACWrite, 1);
    EXPECT_EQ(DACDirect(Slot, 0, 5), DeviceNotReady);
    UnplugOutputs();
    EXPECT_EQ(DACDirect(Slot, 0, 5), ERROR_DEVICE_REMOVED);
}

struct MultiCase {
    const char* name;
    uint16_t productId;
    std::vector<TDACChannelValue> entries;
    int32_t count;  // -1: all entries
    uint32_t expected;
    const char* sent;
};

TEST_F(DirectOutputTest, DACMultiDirectSendsGroupsUpToTheHighestChannel) {
    // A group is 17 bytes: a mask of the channels to set, then eight values, low byte first.
    // Channels 3 and 0 give mask 09, with channel 0 at bytes 1 and 2 and channel 3 at bytes 7 and
    // 8. Channel 8 needs the second group, so 34 bytes (0022) go out and the first group has mask
    // 00. For a repeated channel the later value wins: 20 is sent as 14. A negative count still
    // sends one group with an empty mask, while a count of 0 sends nothing.
    const std::vector<MultiCase> cases = {
        {"channels 3 and 0", EightOutputs, {{3, 0x1234}, {0, 0x00FF}}, -1, ERROR_SUCCESS,
         "CTRL KD 40 B3 0000 0000 0011 > 09 FF 00 00 00 00 00 34 12 00 00 00 00 00 00 00 00\n"},
        {"channel 8 alone", SixteenCalibrated, {{8, 0xA1B2}}, -1, ERROR_SUCCESS,
         "CTRL KD 40 B3 0000 0000 0022 > 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
         " 01 B2 A1 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
        {"channels 15 and 1", SixteenCalibrated, {{15, 0x0102}, {1, 0x0304}}, -1, ERROR_SUCCESS,
         "CTRL KD 40 B3 0000 0000 0022 > 02 00 00 04 03 00 00 00 00 00 00 00 00 00 00 00 00"
         " 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 01\n"},
        {"channel 2 twice", EightOutputs, {{2, 10}, {2, 20}}, -1, ERROR_SUCCESS,
         "CTRL KD 40 B3 0000 0000 0011 > 04 00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00\n"},
        {"count 0", EightOutputs, {{2, 10}}, 0, ERROR_SUCCESS, ""},
        {"negative count", EightOutputs, {{2, 10}}, -5, ERROR_SUCCESS,
         "CTRL KD 40 B3 0000 0000 0011 > 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
        {"channel equal to ImmDACs", EightOutputs, {{0, 1}, {8, 2}}, -1, ERROR_INVALID_ADDRESS, ""},
        {"count covers only valid channels", EightOutputs, {{0, 1}, {8, 2}}, 1, ERROR_SUCCESS,
         "CTRL KD 40 B3 0000 0000 0011 > 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
        {"no outputs", NoOutputs, {{0, 1}}, -1, ERROR_BAD_TOKEN_TYPE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        AttachOutputs(c.productId);
        // Since -1 stands for the whole array here, the negative count case has to use another
        // number, -5.
        const int32_t count = c.count == -1 ? static_cast<int32_t>(c.entries.size()) : c.count;
        EXPECT_EQ(DACMultiDirect(Slot, c.entries.data(), count), c.expected);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(DirectOutputTest, DACMultiDirectKeepsTheLastValueOfALongArray) {
    AttachOutputs(EightOutputs);
    std::vector<TDACChannelValue> entries;
    // Channels repeat every eight entries. As 992 is a multiple of 8, the last eight entries put
    // 992 to 999 on channels 0 to 7.
    for (uint16_t i = 0; i < 1000; ++i) entries.push_back({static_cast<uint16_t>(i % 8), i});
    EXPECT_EQ(DACMultiDirect(Slot, entries.data(), static_cast<int32_t>(entries.size())), ERROR_SUCCESS);
    EXPECT_EQ(Outputs().Outputs(), (std::vector<uint16_t>{992, 993, 994, 995, 996, 997, 998, 999}));

    entries.back().Channel = 8;  // the out-of-range channel lies beyond the first block read
    EXPECT_EQ(DACMultiDirect(Slot, entries.data(), static_cast<int32_t>(entries.size())), ERROR_INVALID_ADDRESS);
    // This log also holds the descriptor read that Sent() leaves out. One bad channel at the very
    // end must stop the whole call, with no earlier entries written.
    EXPECT_EQ(Device().Log().Controls().size(), 2u);  // descriptor read and the first write only
}

TEST_F(DirectOutputTest, DACSetBoardRangeSendsTheLowWordOfAnyCode) {
    // The code is not checked against a list: 0x12345 is accepted and cut to 2345 in the value
    // field.
    Run({
        {"any code", TwoOutputsWithRange, [] { return DACSetBoardRange(Slot, 0x12345); }, ERROR_SUCCESS,
         "CTRL KD 40 B7 2345 0000 0000\n"},
        {"no board range", EightOutputs, [] { return DACSetBoardRange(Slot, 1); }, ERROR_BAD_TOKEN_TYPE, ""},
    });
    Restart();
    AttachOutputs(FourCalibrated);
    EXPECT_EQ(DACSetBoardRange(Slot, 3), ERROR_SUCCESS);
    EXPECT_EQ(Outputs().BoardRange(), 3);
}

TEST_F(DirectOutputTest, DACDIOWriteAllSendsPortsThenOutputs) {
    AttachOutputs(FourCalibrated);
    const uint8_t ports[] = {0xA5, 0x5A};
    const uint16_t values[] = {0x1234, 0xABCD, 0x0001, 0xFFFF};
    EXPECT_EQ(DACDIO_WriteAll(Slot, values, ports), ERROR_SUCCESS);
    // The 12 bytes (000C) are the port count 02 with the two port bytes, then 08, the size in
    // bytes of four outputs, with their values low byte first.
    EXPECT_EQ(Sent(), "CTRL KD 40 8C 0000 0000 000C > 02 A5 5A 08 34 12 CD AB 01 00 FF FF\n");
    EXPECT_EQ(Outputs().Outputs(), (std::vector<uint16_t>{0x1234, 0xABCD, 0x0001, 0xFFFF}));
    EXPECT_EQ(Outputs().DigitalOutputs(), (Bytes{0xA5, 0x5A}));

    // The digital output image is not changed: the next port write sends it as it was.
    EXPECT_EQ(Slot0().LastDIOData, (Bytes{0, 0}));
    Device().Log().Clear();
    // Writes port 0 only, but the request carries both ports. The second byte comes from the
    // slot's image and is 00, not the 5A that the combined write has just sent.
    EXPECT_EQ(DIO_Write8(Slot, 0, 0x11), ERROR_SUCCESS);
    EXPECT_EQ(Sent(), "CTRL KD 40 10 0000 0000 0002 > 11 00\n");
}

TEST_F(DirectOutputTest, DACDIOWriteAllNeedsPortsAndOutputs) {
    // Sized for 16 entries, more than the devices used here have outputs or ports.
    const uint8_t ports[16] = {};
    const uint16_t values[16] = {};
    Run({
        {"no ports", EightOutputs, [&] { return DACDIO_WriteAll(Slot, values, ports); }, ERROR_BAD_TOKEN_TYPE, ""},
        {"no outputs", PortsOnly, [&] { return DACDIO_WriteAll(Slot, values, ports); }, ERROR_BAD_TOKEN_TYPE, ""},
        {"empty slot", EightOutputs, [&] { return DACDIO_WriteAll(3, values, ports); }, ERROR_FILE_NOT_FOUND, ""},
    });
}

TEST_F(DirectOutputTest, OnlyTheChannelWritesWaitForAStreamToEnd) {
    const uint8_t ports[2] = {};
    const uint16_t values[2] = {};
    const TDACChannelValue entry{0, 1};
    struct Case {
        const char* name;
        bool streaming, open, closing;
        uint32_t expected;  // of the two channel writes
    };
    // An open or closing stream blocks the channel writes only when the slot is marked as
    // streaming, as the last row shows with both flags set and bDACStream clear.
    const std::vector<Case> cases = {
        {"stream open", true, true, false, ERROR_TOO_MANY_OPEN_FILES},
        {"stream closing", true, false, true, ERROR_TOO_MANY_OPEN_FILES},
        {"streaming device, idle", true, false, false, ERROR_SUCCESS},
        {"device without streaming", false, true, true, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        AttachOutputs(TwoOutputsWithRange);
        ASSERT_EQ(DACSetBoardRange(Slot, 0), ERROR_SUCCESS);  // initializes the slot
        // Only the flags change; no stream is opened and no worker runs.
        Slot0().bDACStream = c.streaming;
        Slot0().bDACOpen = c.open;
        Slot0().bDACClosing = c.closing;
        EXPECT_EQ(DACDirect(Slot, 0, 1), c.expected);
        EXPECT_EQ(DACMultiDirect(Slot, &entry, 1), c.expected);
        // The board range and the combined write go through in each of these states, even where
        // the two calls above are refused.
        EXPECT_EQ(DACSetBoardRange(Slot, 1), ERROR_SUCCESS);
        EXPECT_EQ(DACDIO_WriteAll(Slot, values, ports), ERROR_SUCCESS);
    }
    // The streaming products themselves.
    Restart();
    AttachOutputs(StreamingEightOutputs);
    ASSERT_EQ(DACDirect(Slot, 0, 1), ERROR_SUCCESS);
    // Only the open flag is set by hand here, so the refusal shows that the slot got its streaming
    // mark from the product itself.
    Slot0().bDACOpen = true;
    EXPECT_EQ(DACDirect(Slot, 0, 1), ERROR_TOO_MANY_OPEN_FILES);
}

TEST_F(DirectOutputTest, BadCallerArrayGivesACodeAndSendsNothing) {
    AttachOutputs(FourCalibrated);
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    const uint8_t ports[2] = {};
    const uint16_t values[4] = {};
    const auto* badEntries = reinterpret_cast<const TDACChannelValue*>(page.Bytes());
    const auto* badValues = reinterpret_cast<const uint16_t*>(page.Bytes());
    // The same unreadable page gives ERROR_NOACCESS here but ERROR_INTERNAL_ERROR from the
    // combined write below, so callers see different codes for the same mistake.
    EXPECT_EQ(DACMultiDirect(Slot, badEntries, 1), ERROR_NOACCESS);
    EXPECT_EQ(DACMultiDirect(Slot, nullptr, 1), ERROR_INVALID_PARAMETER);
    // A count of 0 succeeds without the array being read, even when its address is bad.
    EXPECT_EQ(DACMultiDirect(Slot, badEntries, 0), ERROR_SUCCESS);
    EXPECT_EQ(DACDIO_WriteAll(Slot, badValues, ports), ERROR_INTERNAL_ERROR);
    EXPECT_EQ(DACDIO_WriteAll(Slot, values, page.Bytes()), ERROR_INTERNAL_ERROR);
    EXPECT_EQ(DACDIO_WriteAll(Slot, nullptr, ports), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
