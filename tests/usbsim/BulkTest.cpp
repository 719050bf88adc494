// Bulk pipes: queued IN data, blocking reads, unplugging, faults and models.
#include <chrono>

#include "usbsim/UsbSimTest.h"

#include <sys/mman.h>

#include "common/InaccessiblePage.h"

#include <usbsim/models/AnalogOutputStream.h>

namespace usbsim::test {
namespace {

// Each test has a bare WinUSB device and an open connection. A test queues IN data or faults on
// the device directly, transfers through the connection as a host would, then compares the data
// and the device's log.
class Bulk : public UsbSimTest {
protected:
    void SetUp() override {
        UsbSimTest::SetUp();
        device_ = SimBus::Instance().Attach(BareProduct, Binding::WinUSB);
        connection_ = Open(device_);
    }

    struct Read {
        FaceResult result;
        Bytes data;
    };
    Read ReadPipe(uint8_t pipe, uint32_t size) {
        Read read{{}, Bytes(size)};
        read.result = WinUsbReadPipe(*connection_, pipe, read.data.data(), size);
        // A fault can make the device report more bytes than were asked for. Taking the smaller
        // number keeps the resize from adding bytes that were never read; a failed read yields no
        // data.
        read.data.resize(read.result.ok ? std::min(read.result.bytes, size) : 0);
        return read;
    }
    FaceResult WritePipe(uint8_t pipe, Bytes data) {
        return WinUsbWritePipe(*connection_, pipe, data.data(), static_cast<uint32_t>(data.size()));
    }

    std::shared_ptr<SimDevice> device_;
    std::shared_ptr<Connection> connection_;
};

TEST_F(Bulk, ReadsTakeQueuedDataInOrderAtMostTheirSize) {
    device_->QueueBulkIn(0x86, {1, 2, 3});
    device_->QueueBulkIn(0x86, {4});
    device_->QueueBulkIn(0x82, {9});
    EXPECT_EQ(ReadPipe(0x86, 2).data, (Bytes{1, 2}));
    // One read joins what is left of the first block with the second, and returns 2 of the 8 bytes
    // asked for instead of waiting for more.
    EXPECT_EQ(ReadPipe(0x86, 8).data, (Bytes{3, 4}));
    EXPECT_EQ(ReadPipe(0x82, 8).data, Bytes{9});
    const Read empty = ReadPipe(0x86, 0);  // a zero-length read does not wait
    EXPECT_TRUE(empty.result.ok);
    EXPECT_EQ(empty.result.bytes, 0u);
}

TEST_F(Bulk, ABlockingReadEndsWhenDataArrives) {
    // The lambda holds its own shared pointer to the connection, so the thread can still use it if
    // the test ends early on a failed assertion.
    auto read = RunOnThread([connection = connection_] {
        Bytes buffer(4);
        FaceResult result = WinUsbReadPipe(*connection, 0x86, buffer.data(), 4);
        buffer.resize(result.bytes);
        return buffer;
    });
    // A timeout here is the wanted outcome: the read is still waiting because nothing is queued.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    device_->QueueBulkIn(0x86, {5, 6});
    // Checked before get(), which has no time limit and would hang the test if the read never
    // ended.
    ASSERT_EQ(read.wait_for(HangLimit), std::future_status::ready);
    EXPECT_EQ(read.get(), (Bytes{5, 6}));
}

TEST_F(Bulk, UnpluggingEndsABlockingRead) {
    auto read = RunOnThread([connection = connection_] {
        uint8_t byte = 0;
        return WinUsbReadPipe(*connection, 0x86, &byte, 1);
    });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    SimBus::Instance().Detach(device_);
    ASSERT_EQ(read.wait_for(HangLimit), std::future_status::ready);
    const FaceResult result = read.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, error::DeviceNotConnected);
    // The device is still held by device_ after the detach, so its log can be read. The failed
    // transfer is logged too, with its error in decimal.
    EXPECT_EQ(device_->Log().Text(), "BULK-IN WU 86 len=1 FAIL 1167\n");
}

TEST_F(Bulk, PipesTheDeviceLacksOrTheWrongDirectionAreRefused) {
    struct Case {
        const char* what;
        bool read;
        uint8_t pipe;
    };
    // Bit 7 of a pipe's address gives its direction: 0x02 is OUT and 0x86 is IN. Two cases use an
    // existing pipe the wrong way round, two an address the device does not have.
    for (const Case& c : {Case{"read of an OUT pipe", true, 0x02}, Case{"write to an IN pipe", false, 0x86},
                          Case{"read of an absent pipe", true, 0x88}, Case{"write to an absent pipe", false, 0x04}}) {
        FaceResult result = c.read ? ReadPipe(c.pipe, 1).result : WritePipe(c.pipe, {1});
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.error, error::InvalidParameter) << c.what;
    }
}

// The host checks the whole buffer first, as the kernel probes a caller's
// pages: nothing is moved, nothing reaches the device or its log.
TEST_F(Bulk, AnUnreachableHostBufferFailsWithNoAccess) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // This page can be read but not written. A pipe read stores into the caller's buffer, so it
    // must fail here even though the address is mapped.
    uint8_t* readOnly = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(readOnly, MAP_FAILED);
    Bytes valid(8192);
    struct Case {
        const char* what;
        bool read;
        uint8_t* buffer;
        uint32_t length;
    };
    // In the last case the buffer starts in valid memory and only its length, just under 4 GiB,
    // runs out of it, so a check of the first page alone would let it pass.
    for (const Case& c : {Case{"read into a page without access", true, page.Bytes(), 4},
                          Case{"read into a read-only page", true, readOnly, 4},
                          Case{"write from a page without access", false, page.Bytes(), 4},
                          Case{"write running past its buffer's mapping", false, valid.data(), 0xFFFFFFFF}}) {
        // Data is queued for every case, so that a read which wrongly got past the buffer check
        // would take some and the final count would show it: 4 cases of 4 bytes leave 16.
        device_->QueueBulkIn(0x86, {1, 2, 3, 4});
        FaceResult result = c.read ? WinUsbReadPipe(*connection_, 0x86, c.buffer, c.length)
                                   : WinUsbWritePipe(*connection_, 0x02, c.buffer, c.length);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.error, error::NoAccess) << c.what;
    }
    EXPECT_EQ(readOnly[0], 0);
    munmap(readOnly, 4096);
    EXPECT_EQ(device_->Log().Text(), "");
    EXPECT_EQ(ReadPipe(0x86, 32).data.size(), 16u);  // no read took any of the queued data
}

TEST_F(Bulk, FaultsApplyInOrderForTheirTimes) {
    // The first fault fails two transfers; the second then lets one succeed while reporting 7
    // bytes. They are used up in the order they were added.
    device_->FailBulk(0x86, {false, error::GenFailure, std::nullopt, 2});
    device_->FailBulk(0x86, {true, 0, 7u, 1});
    device_->QueueBulkIn(0x86, {1, 2});
    for (int i = 0; i < 2; ++i) {
        const Read failed = ReadPipe(0x86, 2);  // fails at once although data is queued
        EXPECT_FALSE(failed.result.ok);
        EXPECT_EQ(failed.result.error, error::GenFailure);
    }
    const Read reported = ReadPipe(0x86, 1);
    EXPECT_TRUE(reported.result.ok);
    EXPECT_EQ(reported.result.bytes, 7u);  // the count the host is told
    EXPECT_EQ(ReadPipe(0x86, 1).data, Bytes{2});  // the fault moved one byte, as a real read would
    // The third line shows the one byte really moved, not the 7 reported to the host.
    EXPECT_EQ(device_->Log().Text(),
              "BULK-IN WU 86 len=2 FAIL 31\nBULK-IN WU 86 len=2 FAIL 31\nBULK-IN WU 86 len=1 < 01\n"
              "BULK-IN WU 86 len=1 < 02\n");
}

TEST_F(Bulk, AFailedWriteNeverReachesTheModel) {
    auto model = std::make_shared<RecordingModel>(0x00, Bytes{});
    device_->AddModel(model);
    device_->FailBulk(0x02, {false, error::DeviceNotConnected, std::nullopt, 1});
    EXPECT_FALSE(WritePipe(0x02, {1, 2}).ok);
    // The model stays empty after the failed write. The next write arrives on its own, so the
    // fault was used up and the lost data is not delivered later.
    EXPECT_TRUE(model->bulkData_.empty());
    EXPECT_TRUE(WritePipe(0x02, {3, 4}).ok);
    EXPECT_EQ(model->bulkPipe_, 0x02);
    EXPECT_EQ(model->bulkData_, (Bytes{3, 4}));
}

// The fixtures' Reset must end a held bulk write, as it ends blocked reads.
TEST_F(Bulk, ResetEndsAHeldBulkWrite) {
    auto stream = SimBus::Instance().Attach(0x4001, Binding::WinUSB);
    auto& model = *stream->GetModel<AnalogOutputStreamModel>();
    // The hold must be set before the write starts, or the write could finish before it takes
    // effect.
    stream->HoldBulkOut();
    auto write = RunOnThread([connection = Open(stream)] {
        uint8_t byte = 7;
        return WinUsbWritePipe(*connection, 0x02, &byte, 1);
    });
    // Without this wait Reset could run before the write reached the device, and the test would no
    // longer cover a held write.
    ASSERT_TRUE(stream->WaitUntilHeld(HangLimit));
    SimBus::Instance().Reset();
    ASSERT_EQ(write.wait_for(HangLimit), std::future_status::ready);
    EXPECT_TRUE(write.get().ok);  // its data had reached the device
    // The model reference is still usable after Reset because stream keeps the device alive.
    EXPECT_EQ(model.Blocks(), std::vector<Bytes>{Bytes{7}});
}

TEST_F(Bulk, BulkDataCanBeLeftOutOfTheLog) {
    EXPECT_TRUE(device_->Log().BulkDataLogged());
    device_->Log().SetBulkDataLogged(false);
    device_->QueueBulkIn(0x86, {1, 2});
    EXPECT_EQ(ReadPipe(0x86, 2).data, (Bytes{1, 2}));  // the host still gets the data
    EXPECT_TRUE(WritePipe(0x02, {3}).ok);
    // With data logging off the transfers are still logged with their length; only the arrow and
    // the bytes are left out.
    EXPECT_EQ(device_->Log().Text(), "BULK-IN WU 86 len=2\nBULK-OUT WU 02 len=1\n");
    device_->Log().SetBulkDataLogged(true);
    EXPECT_TRUE(WritePipe(0x02, {4}).ok);
    EXPECT_EQ(device_->Log().Entries().back().data, Bytes{4});
}

TEST_F(Bulk, TheOutputStreamModelKeepsTheNewestBlocksAndCountsAll) {
    auto stream = SimBus::Instance().Attach(0x4001, Binding::WinUSB);
    auto& model = *stream->GetModel<AnalogOutputStreamModel>();
    auto connection = Open(stream);
    // With room for two blocks, the four one-byte writes below leave 3 and 4, while the block
    // count still reaches 4.
    model.SetHistoryBlocks(2);
    for (uint8_t value = 1; value <= 4; ++value) ASSERT_TRUE(WinUsbWritePipe(*connection, 0x02, &value, 1).ok);
    EXPECT_EQ(model.Blocks(), (std::vector<Bytes>{Bytes{3}, Bytes{4}}));
    EXPECT_EQ(model.BlockCount(), 4u);
    EXPECT_TRUE(model.WaitForBlocks(4, HangLimit));  // counts blocks no longer kept
    // Lowering the limit drops the older block at once, without waiting for another write.
    model.SetHistoryBlocks(1);
    EXPECT_EQ(model.Blocks(), std::vector<Bytes>{Bytes{4}});
}

TEST_F(Bulk, AFaultForAllTransfersStays) {
    // A count of -1 never runs out; a positive count ends after that many transfers.
    device_->FailBulk(0x02, {false, error::GenFailure, std::nullopt, -1});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WritePipe(0x02, {1}).error, error::GenFailure);
}

}  // namespace
}  // namespace usbsim::test
