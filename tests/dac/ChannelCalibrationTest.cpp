// Channel calibration: keywords, calibration text files written to a
// temporary directory, and the table that reaches device flash.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AnalogOutputDevice.h"
#include "common/InaccessiblePage.h"
#include "common/TemporaryDirectory.h"
#include "dac/AnalogOutput.h"
#include "dac/CalibrationText.h"

namespace {

// The tests load per-channel calibration tables through DACSetChannelCal and compare three things:
// the returned code, the request log and the simulated flash. Numbers builds the text and
// WriteFile puts it in a temporary directory, while EraseRequests, LoadRequests and CountingTable
// give the expected traffic and flash bytes. Loops that call Restart start each case with an empty
// log and a new device, whereas the tests without it check the log gathered over several calls.
// The last two tests need no device and call the text parser directly.
constexpr uint32_t TableBytes = 131072;
constexpr uint64_t ReadLimit = 134217728;  // bytes of a file that are read

// "first\n first+1\n ..." with `count` values, each line ended by `lineEnd`.
std::string Numbers(uint32_t first, uint32_t count, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += std::to_string(first + i) + lineEnd;
    return text;
}

// The flash bytes of a table whose entry i is i (mod 65536).
Bytes CountingTable() {
    Bytes bytes(TableBytes);
    // Entries are stored low byte first, so entry 0x1234 puts 0x34 at offset 0x2468 and 0x12 at
    // 0x2469. The casts drop the higher bits, which gives the wrap at 65536.
    for (uint32_t i = 0; i < TableBytes / 2; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(i);
        bytes[2 * i + 1] = static_cast<uint8_t>(i >> 8);
    }
    return bytes;
}

// The setup packets of an erase of the channel's two sectors and of the table's 32 writes.
std::string EraseRequests(uint32_t channel) {
    // A table of 131072 bytes takes two sectors of 65536, so channel 3 owns sectors 6 and 7. The
    // sector number travels in the index field, the second of the three words after the request
    // code.
    char text[128];
    std::snprintf(text, sizeof text, "CTRL KD 40 FC 0000 %04X 0000\nCTRL KD 40 FC 0000 %04X 0000\n", 2 * channel,
                  2 * channel + 1);
    return text;
}
std::string LoadRequests(uint32_t channel) {
    std::string requests = EraseRequests(channel);
    // 32 pieces of 0x1000 bytes make up the 131072 of a table. The value field counts 16-bit
    // entries, not bytes, so it advances by 2048 per piece and ends at 63488 (F800), which still
    // fits its four digits.
    for (uint32_t piece = 0; piece < 32; ++piece) {
        char line[64];
        std::snprintf(line, sizeof line, "CTRL KD 40 B5 %04X %04X 1000\n", 2048 * piece, channel);
        requests += line;
    }
    return requests;
}

class ChannelCalibrationTest : public AnalogOutputTest {
protected:
    // Restart runs this override again, but directory_ is a member of the fixture and outlives the
    // restart, so files written earlier in the test stay in place.
    void SetUp() override {
        AnalogOutputTest::SetUp();
        ASSERT_TRUE(directory_.Created());
    }

    std::string WriteFile(const std::string& name, const std::string& content) const {
        const std::string path = directory_.Path(name);
        // Binary mode keeps the line ends under test as they are. The unnamed stream is closed at
        // the end of the statement, so the content is in the file before the path is returned, and
        // a second write to the same name replaces the first.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A file of `size` bytes that holds `head` at 0 and `tail` at `tailOffset`, zeros between.
    std::string WriteSparseFile(const std::string& head, uint64_t tailOffset, const std::string& tail,
                                uint64_t size) const {
        const std::string path = WriteFile("sparse.txt", head);
        // Opened without truncation, so the head written above stays. Writing past the end and
        // then growing the file with ftruncate leaves gaps that read as zeros, which spares the
        // test from writing gigabytes.
        const int file = open(path.c_str(), O_WRONLY);
        EXPECT_GE(file, 0);
        EXPECT_EQ(pwrite(file, tail.data(), tail.size(), static_cast<off_t>(tailOffset)),
                  static_cast<ssize_t>(tail.size()));
        EXPECT_EQ(ftruncate(file, static_cast<off_t>(size)), 0);
        close(file);
        return path;
    }

    Bytes ChannelFlash(uint32_t channel) const { return Device().ReadFlash(channel * TableBytes, TableBytes); }

    TemporaryDirectory directory_{"tarqen-dac-"};
};

TEST_F(ChannelCalibrationTest, FileFillsTheChannelTableWithAnyLineEnds) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text holds exactly 65536 values. Empty lines count for nothing, so doubled or mixed
    // line ends give the same table, and reading stops once the table is full, which is why the
    // trailing junk line does no harm.
    const std::vector<Case> cases = {
        {"CR LF", Numbers(0, 65536, "\r\n")},
        {"LF", Numbers(0, 65536, "\n")},
        {"CR", Numbers(0, 65536, "\r")},
        {"no end after the last value", Numbers(0, 65535, "\n") + "65535"},
        {"empty lines and mixed ends", "\n\r\n\r" + Numbers(0, 30000, "\n\n") + Numbers(30000, 35536, "\r\r\n")},
        {"a 65537th line that is no number", Numbers(0, 65536) + "junk\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        AttachOutputs(FourCalibrated);
        const std::string path = WriteFile("cal.txt", c.text);
        EXPECT_EQ(DACSetChannelCal(Slot, 3, path.c_str()), ERROR_SUCCESS);
        EXPECT_EQ(Requests(), LoadRequests(3));
        EXPECT_EQ(ChannelFlash(3), CountingTable());
        // The neighbouring table must still read as erased; a wrong sector or channel number in
        // the load would show here.
        EXPECT_EQ(ChannelFlash(2), Bytes(TableBytes, 0xFF));
    }
}

TEST_F(ChannelCalibrationTest, RefusedFileLeavesTheFlashUntouched) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t expected;
    };
    std::string badLine = Numbers(0, 65536);
    // The search includes the line ends, and the offset of 2 skips the leading CR LF, so only the
    // five digits of 40000 are replaced.
    badLine.replace(badLine.find("\r\n40000\r\n") + 2, 5, "4 0 0");
    // Too few values and an unreadable line give different codes. In the third case 100 + 1 +
    // 65435 lines make 65536, but the empty one is skipped and leaves 65535 values. A line of
    // blanks is not empty in this sense and counts as bad.
    const std::vector<Case> cases = {
        {"empty file", "", ERROR_HANDLE_EOF},
        {"65535 values", Numbers(0, 65535), ERROR_HANDLE_EOF},
        {"65536 lines, one of them empty", Numbers(0, 100) + "\r\n" + Numbers(100, 65435), ERROR_HANDLE_EOF},
        {"a bad line among the values", badLine, ERROR_INVALID_DATA},
        {"a line of blanks", " \t \r\n" + Numbers(0, 65536), ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        AttachOutputs(FourCalibrated);
        const std::string path = WriteFile("cal.txt", c.text);
        EXPECT_EQ(DACSetChannelCal(Slot, 0, path.c_str()), c.expected);
        // The text has to be parsed in full before the first erase, otherwise a bad line at 40000
        // would cost the device its old table.
        EXPECT_EQ(Requests(), "");
    }
}

TEST_F(ChannelCalibrationTest, FileThatCannotBeOpenedGivesTheSystemError) {
    AttachOutputs(FourCalibrated);
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {directory_.Path("missing.txt"), ERROR_FILE_NOT_FOUND},
        {directory_.Path("missing/cal.txt"), ERROR_PATH_NOT_FOUND},
        {directory_.Root(), ERROR_ACCESS_DENIED},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DACSetChannelCal(Slot, 0, name.c_str()), expected);
    }
    EXPECT_EQ(Requests(), "");
}

TEST_F(ChannelCalibrationTest, OnlyTheFirst128MiBOfAFileAreRead) {
    AttachOutputs(FourCalibrated);
    // The last value lies past the limit, so the line read there holds only zero bytes.
    const std::string past = WriteSparseFile(Numbers(0, 65535), ReadLimit, "65535\n", ReadLimit + 6);
    EXPECT_EQ(DACSetChannelCal(Slot, 0, past.c_str()), ERROR_INVALID_DATA);
    EXPECT_EQ(Requests(), "");
    // A file of 4 GiB and more is read up to the limit too, not by the low word of its size.
    const std::string huge = WriteSparseFile(Numbers(0, 65536), 0, "", (uint64_t{1} << 32) + 4);
    // The low 32 bits of this size are 4, which would cover just the first two values. The zeros
    // after the 65536th value are not parsed, because the table is full by then.
    EXPECT_EQ(DACSetChannelCal(Slot, 0, huge.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(ChannelFlash(0), CountingTable());
}

TEST_F(ChannelCalibrationTest, KeywordErasesTheTableAndResetsTheChannel) {
    for (const char* keyword : {":1TO1:", ":NONE:"}) {
        SCOPED_TRACE(keyword);
        Restart();
        AttachOutputs(FourCalibrated);
        const std::string path = WriteFile("cal.txt", Numbers(0, 65536));
        // Loads a real table first, so that the 0xFF bytes checked below prove an erase and not
        // just an untouched flash. Clearing the log then leaves the keyword's own requests.
        ASSERT_EQ(DACSetChannelCal(Slot, 1, path.c_str()), ERROR_SUCCESS);
        Device().Log().Clear();

        EXPECT_EQ(DACSetChannelCal(Slot, 1, keyword), ERROR_SUCCESS);
        EXPECT_EQ(Requests(), EraseRequests(1) + "CTRL KD 40 F0 0000 0001 0000\n");
        EXPECT_EQ(ChannelFlash(1), Bytes(TableBytes, 0xFF));
        EXPECT_EQ(Outputs().CalibrationResets(), (std::vector<uint16_t>{1}));
    }
}

TEST_F(ChannelCalibrationTest, KeywordsAreExactAndCaseSensitive) {
    AttachOutputs(FourCalibrated);
    for (const char* name : {":none:", ":1to1:", " :NONE:", ":NONE: ", ":NONE"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DACSetChannelCal(Slot, 0, name), ERROR_FILE_NOT_FOUND);  // taken as a file name
    }
    EXPECT_EQ(Requests(), "");
}

TEST_F(ChannelCalibrationTest, ChecksComeBeforeTheText) {
    struct Case {
        const char* name;
        uint16_t productId;
        uint32_t channel;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"no flash", EightOutputs, 0, ERROR_BAD_TOKEN_TYPE},
        {"board range, no flash", TwoOutputsWithRange, 0, ERROR_BAD_TOKEN_TYPE},
        {"channel equal to ImmDACs", FourCalibrated, 4, ERROR_INVALID_ADDRESS},
        {"last of 16 channels", SixteenCalibrated, 15, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        AttachOutputs(c.productId);
        EXPECT_EQ(DACSetChannelCal(Slot, c.channel, ":NONE:"), c.expected);
    }
    // The log belongs to the device of the last case, as each Restart replaces it. Channel 15
    // erases sectors 30 and 31 (001E and 001F) and then resets channel 000F.
    EXPECT_EQ(Requests(), EraseRequests(15) + "CTRL KD 40 F0 0000 000F 0000\n");
}

TEST_F(ChannelCalibrationTest, FailedFlashRequestEndsTheOperation) {
    AttachOutputs(FourCalibrated);
    const std::string path = WriteFile("cal.txt", Numbers(0, 65536));
    // The script matches the erase of sector 1 alone, so the first sector of channel 0 is erased
    // before the failure.
    Device().Script({0x40, 0xFC, 0, 1}, {usbsim::ControlReply::Fail(DeviceNotReady)});
    EXPECT_EQ(DACSetChannelCal(Slot, 0, ":1TO1:"), DeviceNotReady);
    EXPECT_EQ(DACSetChannelCal(Slot, 0, path.c_str()), DeviceNotReady);
    const std::string firstSectorThenFailure = "CTRL KD 40 FC 0000 0000 0000\nCTRL KD 40 FC 0000 0001 0000 FAIL 21\n";
    // Both calls stop at the same request: the keyword sends no channel reset after it, and the
    // file sends no table data.
    EXPECT_EQ(Requests(), firstSectorThenFailure + firstSectorThenFailure);

    // With the script gone both erases succeed, and the failure moves to the first data piece. The
    // other 31 pieces must not follow.
    Device().ClearScripts();
    Device().Log().Clear();
    FailRequest(0xB5);
    EXPECT_EQ(DACSetChannelCal(Slot, 0, path.c_str()), DeviceNotReady);
    EXPECT_EQ(Requests(), EraseRequests(0) + "CTRL KD 40 B5 0000 0000 1000 FAIL 21\n");
}

TEST_F(ChannelCalibrationTest, BadNamePointerGivesACodeAndSendsNothing) {
    AttachOutputs(FourCalibrated);
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // An unreadable address and a null pointer are told apart by their codes.
    EXPECT_EQ(DACSetChannelCal(Slot, 0, reinterpret_cast<const char*>(page.Bytes())), ERROR_NOACCESS);
    EXPECT_EQ(DACSetChannelCal(Slot, 0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Requests(), "");
}

TEST(CalibrationTextTest, ValuesAreSignedDecimalOrPrefixedHexWithin32Bits) {
    struct Case {
        const char* line;
        std::optional<uint16_t> value;
    };
    // Decimal must fit a signed 32-bit number and hex an unsigned one; then the low 16 bits are
    // kept. So 70000, which is 0x11170, becomes 0x1170, and -2147483648 becomes 0. Leading zeros
    // do not count toward the limit, and a sign cannot stand before a hex prefix.
    const std::vector<Case> cases = {
        // Numbers.
        {"42", 42}, {"  42  ", 42}, {"\t42", 42}, {"+42", 42}, {"0042", 42},
        {"$2A", 42}, {"0x2A", 42}, {"0X2a", 42}, {"x2A", 42}, {"X2A", 42},
        {"-1", 0xFFFF}, {"65535", 0xFFFF}, {"70000", 0x1170},
        {"2147483647", 0xFFFF}, {"-2147483648", 0}, {"$FFFFFFFF", 0xFFFF}, {"$000000012345", 0x2345},
        // No numbers.
        {"4 2", {}}, {"42h", {}}, {"-$2A", {}}, {"+0x2A", {}}, {"1.5", {}}, {"1e3", {}}, {"$2G", {}},
        {"", {}}, {" \t ", {}}, {"+", {}}, {"-", {}}, {"$", {}}, {"0x", {}},
        {"2147483648", {}}, {"-2147483649", {}}, {"$100000000", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line '") + c.line + "'");
        EXPECT_EQ(ParseCalValue(c.line), c.value);
    }
}

TEST(CalibrationTextTest, ValuesInAFileReachTheirEntries) {
    // Five values in mixed notation plus 65531 counted ones from 5 upward fill the 65536 entries,
    // so from entry 5 on each value equals its index.
    std::string text = "42\r\n$2A\n  x2A\t\r-1\r\n70000\n" + Numbers(5, 65531) + "\r";
    DACCalTable table;
    ASSERT_EQ(ParseDACCalText(text, table), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<uint16_t>(table.begin(), table.begin() + 6),
              (std::vector<uint16_t>{42, 42, 42, 0xFFFF, 0x1170, 5}));
    EXPECT_EQ(table.back(), 65535);
}

}  // namespace
