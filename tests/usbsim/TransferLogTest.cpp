// The one-line text form of every kind of logged transfer.
#include "usbsim/UsbSimTest.h"

namespace usbsim::test {
namespace {

LoggedTransfer Entry(LoggedTransfer::Kind kind, Binding binding, SetupPacket setup, Bytes data = {}) {
    LoggedTransfer entry;
    entry.kind = kind;
    entry.binding = binding;
    entry.setup = setup;
    entry.data = std::move(data);
    return entry;
}

// Takes the entry by value and returns the changed copy, so it can wrap a call to Entry or Bulk
// inside a table of cases.
LoggedTransfer Failed(LoggedTransfer entry, uint32_t error) {
    entry.ok = false;
    entry.error = error;
    return entry;
}

// Both lengths are stored because the log line shows a different one for each binding: the output
// length for the kernel driver, the input length for WinUSB.
LoggedTransfer Bulk(LoggedTransfer::Kind kind, Binding binding, uint8_t pipe, uint32_t inLength, uint32_t outLength,
                    Bytes data = {}) {
    LoggedTransfer entry = Entry(kind, binding, {}, std::move(data));
    entry.pipe = pipe;
    entry.inLength = inLength;
    entry.outLength = outLength;
    return entry;
}

TEST(TransferLogText, EveryKindHasItsLine) {
    using K = LoggedTransfer::Kind;
    constexpr Binding KD = Binding::KernelDriver, WU = Binding::WinUSB;
    // The pipe query's line takes its first number from wValue, here 01, and its second from the
    // pipe field, here 02, which has to be set separately because Entry does not take it.
    LoggedTransfer query = Entry(K::QueryPipe, WU, {0, 0, 0x0001, 0, 0}, {0x86});
    query.pipe = 2;
    struct Case {
        LoggedTransfer entry;
        const char* text;
    };
    // For a control transfer, bit 7 of the request type picks the arrow: 0xC0 gives "<" for data
    // to the host, 0x40 gives ">" for data to the device. An entry without data has no arrow, and
    // a failure adds its error in decimal. A descriptor request prints wValue as two bytes, type
    // then index, so 0x0302 becomes "03 02".
    const Case cases[] = {
        {Entry(K::Control, KD, {0xC0, 0xA2, 0x1DF8, 0, 8}, {1, 0, 0, 0, 0, 0, 0, 0x40}),
         "CTRL KD C0 A2 1DF8 0000 0008 < 01 00 00 00 00 00 00 40"},
        {Failed(Entry(K::Control, WU, {0x40, 0x12, 0, 0, 2}, {0x0F, 0}), 31), "CTRL WU 40 12 0000 0000 0002 > 0F 00 FAIL 31"},
        {Entry(K::Control, WU, {0x40, 0xFC, 0, 0x001F, 0}), "CTRL WU 40 FC 0000 001F 0000"},
        // The driver's bulk buffer is its output buffer; WinUSB's the one length it is given.
        {Bulk(K::BulkOut, WU, 0x02, 4, 0, {0, 0x11, 0x22, 0x33}), "BULK-OUT WU 02 len=4 > 00 11 22 33"},
        {Failed(Bulk(K::BulkIn, KD, 0x86, 38, 512), 1167), "BULK-IN KD 86 len=512 FAIL 1167"},
        {Entry(K::GetDescriptor, WU, {0x80, 6, 0x0302, 0x0409, 4}, {4, 3, 'A', 0}), "GET-DESC WU 03 02 0409 len=0 < 04 03 41 00"},
        {Entry(K::QueryInterface, WU, {0, 0, 0, 0, 0}, {3}), "QUERY-IF WU 00 < 03"},
        {Failed(Entry(K::QueryInterface, WU, {0, 0, 1, 0, 0}), 259), "QUERY-IF WU 01 FAIL 259"},
        {query, "QUERY-PIPE WU 01 02 < 86"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.entry.Text(), c.text);
}

TEST(TransferLogText, TheLogIsOneLinePerEntryInOrder) {
    TransferLog log;
    log.Append(Entry(LoggedTransfer::Kind::Control, Binding::WinUSB, {0xC0, 0xA3, 0, 0, 1}, {3}));
    log.Append(Entry(LoggedTransfer::Kind::QueryInterface, Binding::WinUSB, {}, {3}));
    // The whole log ends every line with a newline, the last one included, whereas the text of a
    // single entry has none.
    EXPECT_EQ(log.Text(), "CTRL WU C0 A3 0000 0000 0001 < 03\nQUERY-IF WU 00 < 03\n");
    // Controls() leaves out the interface query, while Size() counts both entries.
    EXPECT_EQ(log.Controls().size(), 1u);
    EXPECT_EQ(log.Size(), 2u);
    log.Clear();
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(HexBytes({0x0A, 0xFF}), "0A FF");
}

// Entries numbered by their wValue, so the kept ones can be told apart.
std::vector<uint16_t> KeptNumbers(const TransferLog& log) {
    // Returns the numbers in the log's own order, oldest first, so a comparison checks the order
    // as well as which entries were kept.
    std::vector<uint16_t> numbers;
    for (const LoggedTransfer& entry : log.Entries()) numbers.push_back(entry.setup.wValue);
    return numbers;
}

// Numbering restarts at 0 on each call, so the numbers identify entries only while a log is filled
// by a single call.
void AppendNumbered(TransferLog& log, uint16_t count) {
    for (uint16_t number = 0; number < count; ++number)
        log.Append(Entry(LoggedTransfer::Kind::Control, Binding::WinUSB, {0x40, 0x10, number, 0, 0}));
}

TEST(TransferLogCapacity, TheOldestEntriesAreDroppedAndCounted) {
    struct Case {
        size_t capacity;
        uint16_t appended;
        std::vector<uint16_t> kept;
        size_t dropped;
    };
    // With capacity 3 and 5 appended, entries 0 and 1 are dropped and 2, 3, 4 stay. Filling the
    // log exactly, 3 of 3, drops nothing. Capacity 0 keeps no entry but still counts each one
    // appended as dropped.
    const Case cases[] = {
        {3, 2, {0, 1}, 0},
        {3, 3, {0, 1, 2}, 0},
        {3, 5, {2, 3, 4}, 2},
        {1, 4, {3}, 3},
        {0, 2, {}, 2},
    };
    for (const Case& c : cases) {
        TransferLog log;
        log.SetCapacity(c.capacity);
        AppendNumbered(log, c.appended);
        EXPECT_EQ(KeptNumbers(log), c.kept) << "capacity " << c.capacity << ", appended " << c.appended;
        EXPECT_EQ(log.Dropped(), c.dropped) << "capacity " << c.capacity << ", appended " << c.appended;
        EXPECT_EQ(log.Size(), c.kept.size());
    }
}

TEST(TransferLogCapacity, ASmallerCapacityDropsAtOnceAndClearRestartsTheCount) {
    TransferLog log;
    EXPECT_EQ(log.Capacity(), TransferLog::DefaultCapacity);
    AppendNumbered(log, 4);
    // Four entries cut to one leave the newest, number 3, and the three removed here count as
    // dropped just like those pushed out by an append.
    log.SetCapacity(1);
    EXPECT_EQ(KeptNumbers(log), std::vector<uint16_t>{3});
    EXPECT_EQ(log.Dropped(), 3u);
    // Clear empties the log and sets the dropped count back to 0; the entry it removes is not
    // counted as dropped.
    log.Clear();
    EXPECT_EQ(log.Dropped(), 0u);
    EXPECT_EQ(log.Size(), 0u);
}

}  // namespace
}  // namespace usbsim::test
