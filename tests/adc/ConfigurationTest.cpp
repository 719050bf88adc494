// The configuration block: whole reads and writes, the editors'
// read-modify-write, and the conversion of counts into volts.
#include <functional>
#include <string>
#include <vector>

#include "AnalogFixture.h"
#include "adc/ConfigBlock.h"
#include "common/InaccessiblePage.h"

namespace {

// Checks the calls that read, write and edit the configuration block by comparing the returned
// code, the caller's buffer, the simulated firmware's block and the logged requests. Request 0xD2
// reads the block and 0xBE writes it; an editor is one read followed by one write of the same
// length. The editor cases are kept in one list that serves both the success test and the
// short-reply test, so a new editor added there is covered by both. The value 0x77 fills caller
// buffers, and bytes that still hold it were not written.
constexpr uint32_t Untouched = 0x77;

// A block whose every byte differs, so a test sees which bytes an edit changed.
Bytes DistinctBlock(size_t size) {
    Bytes block(size);
    // The longest block here has 21 bytes, so the values run from 0xA0 to 0xB4 without wrapping
    // and stay clear of the 0x77 filler.
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
    return block;
}

std::string HexLine(const Bytes& bytes) { return usbsim::HexBytes(bytes); }

class ConfigurationTest : public AnalogTest {
protected:
    // Attaches the product with a distinct block in its firmware.
    void AttachWithBlock(uint16_t productId) {
        AttachDevice(productId);
        // The length comes from the model, so the same helper serves products with 20 and with 21
        // bytes. The log is cleared last, which keeps the traffic of attaching out of Sent().
        Model().SetConfig(DistinctBlock(Model().Config().size()));
        ClearLog();
    }
};

TEST_F(ConfigurationTest, GetConfigReadsTheBlockAndGivesItsSize) {
    AttachWithBlock(Analog64);
    Bytes buffer(100, Untouched);
    // The size is the buffer's capacity on entry and the block's length on return. Here 100
    // becomes 21, the 0x0015 in the request, and the 79 bytes behind the block keep their filler.
    uint32_t size = 100;
    EXPECT_EQ(ADC_GetConfig(Slot, buffer.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 21u);
    Bytes expected = DistinctBlock(21);
    expected.resize(100, Untouched);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(Sent(), "CTRL KD C0 D2 0000 0000 0015 < " + HexLine(DistinctBlock(21)) + "\n");
}

TEST_F(ConfigurationTest, SetConfigWritesTheCallersBlockUnchanged) {
    AttachWithBlock(Analog16);
    const Bytes block(20, 0xFF);  // not validated
    // The size claims 32 bytes although the vector holds 20. Only the device's block length may be
    // read from the caller, and that length is reported back.
    uint32_t size = 32;
    EXPECT_EQ(ADC_SetConfig(Slot, block.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(Model().Config(), block);
    EXPECT_EQ(Sent(), "CTRL KD 40 BE 0000 0000 0014 > " + HexLine(block) + "\n");
}

// The checks of both whole-block operations, in order; nothing is sent when one fails.
TEST_F(ConfigurationTest, WholeBlockChecks) {
    using Operation = std::function<uint32_t(uint32_t, void*, uint32_t*)>;
    const std::vector<std::pair<std::string, Operation>> operations = {
        {"get", ADC_GetConfig},
        {"set", [](uint32_t index, void* pConfig, uint32_t* pSize) { return ADC_SetConfig(index, pConfig, pSize); }},
    };
    struct Case {
        uint16_t productId;
        uint32_t size;
        bool nilBuffer;
        uint32_t expectedResult;
        uint32_t expectedSize;
    };
    // The rows fix the order of the checks. The product comes first and leaves the size alone;
    // then the size, which is corrected to the needed length even with a null buffer (19 becomes
    // 20); a null pointer is refused only once the size is sufficient.
    const std::vector<Case> cases = {
        {Analog64, 0, false, ERROR_INSUFFICIENT_BUFFER, 21},
        {Analog64, 20, false, ERROR_INSUFFICIENT_BUFFER, 21},
        {Analog16, 19, true, ERROR_INSUFFICIENT_BUFFER, 20},
        {Analog16, 20, true, ERROR_INVALID_PARAMETER, 20},
        {NoAnalogInput, 0, false, ERROR_BAD_TOKEN_TYPE, 0},
    };
    for (const auto& [name, operation] : operations) {
        for (const auto& c : cases) {
            SetUp();
            AttachDevice(c.productId);
            ClearLog();
            Bytes buffer(32, Untouched);
            // A copy, because the operation writes the needed size through the pointer.
            uint32_t size = c.size;
            EXPECT_EQ(operation(Slot, c.nilBuffer ? nullptr : buffer.data(), &size), c.expectedResult)
                << name << " on " << std::hex << c.productId << " size " << c.size;
            EXPECT_EQ(size, c.expectedSize) << name;
            EXPECT_EQ(buffer, Bytes(32, Untouched)) << name;
            EXPECT_EQ(Sent(), "") << name;
        }
    }
}

// The size is updated after a successful transfer only. The starting value of 32 differs from the
// block's 20, so an early update would show.
TEST_F(ConfigurationTest, FailedTransferLeavesTheSizeAlone) {
    AttachWithBlock(Analog16);
    FailRequest(0xD2);
    FailRequest(0xBE);
    Bytes buffer(32, Untouched);
    uint32_t size = 32;
    EXPECT_EQ(ADC_GetConfig(Slot, buffer.data(), &size), DeviceNotReady);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(ADC_SetConfig(Slot, buffer.data(), &size), DeviceNotReady);
    EXPECT_EQ(size, 32u);
}

TEST_F(ConfigurationTest, BadCallerPointersGive998WithoutACrash) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    AttachWithBlock(Analog16);
    Bytes buffer(20);
    uint32_t size = 20;
    auto* badSize = reinterpret_cast<uint32_t*>(page.Bytes());
    EXPECT_EQ(ADC_GetConfig(Slot, buffer.data(), badSize), ERROR_NOACCESS);
    EXPECT_EQ(ADC_SetConfig(Slot, buffer.data(), badSize), ERROR_NOACCESS);
    // With a valid size the call gets as far as the buffer itself, so these two lines reach a
    // different access than the bad size pointers above.
    EXPECT_EQ(ADC_GetConfig(Slot, page.Bytes(), &size), ERROR_NOACCESS);
    EXPECT_EQ(ADC_SetConfig(Slot, page.Bytes(), &size), ERROR_NOACCESS);
    EXPECT_EQ(ADC_RangeAll(Slot, page.Bytes(), 0), ERROR_NOACCESS);
    EXPECT_EQ(Model().Config(), DistinctBlock(20));
}

// Every editor once, with the bytes it changes in the block it reads.
struct EditCase {
    std::string name;
    uint16_t productId;
    std::function<uint32_t()> edit;
    // Pairs of byte offset and new value. Bytes not listed must keep what the firmware held.
    std::vector<std::pair<size_t, uint8_t>> changed;
};

const std::vector<EditCase>& EditCases() {
    // Code 1 for group 0 and zero for the other 15, so a mix-up of groups shows. It is static
    // because the lambdas use it without a capture and run after this function has returned.
    static const uint8_t codes[16] = {1};
    // In the RangeAll rows flag 1 adds 0x08 to each code and 0x23 adds 0x18. Scan limits are split
    // into nibbles: byte 18 holds the low ones and byte 20 the high ones, with the end channel in
    // the upper half. For 20 to 150, or 0x14 to 0x96, that gives 0x64 and 0x91. The 20-byte block
    // has no byte 20, and its channels stop at 15.
    static const std::vector<EditCase> cases = {
        {"RangeAll differential", Analog16, [] { return ADC_RangeAll(Slot, codes, 1); },
         {{0, 0x09}, {1, 0x08}, {2, 0x08}, {3, 0x08}, {4, 0x08}, {5, 0x08}, {6, 0x08}, {7, 0x08}, {8, 0x08},
          {9, 0x08}, {10, 0x08}, {11, 0x08}, {12, 0x08}, {13, 0x08}, {14, 0x08}, {15, 0x08}}},
        {"RangeAll flag 0x23", Analog64, [] { return ADC_RangeAll(Slot, codes, 0x23); },
         {{0, 0x19}, {1, 0x18}, {2, 0x18}, {3, 0x18}, {4, 0x18}, {5, 0x18}, {6, 0x18}, {7, 0x18}, {8, 0x18},
          {9, 0x18}, {10, 0x18}, {11, 0x18}, {12, 0x18}, {13, 0x18}, {14, 0x18}, {15, 0x18}}},
        {"Range1", Analog64, [] { return ADC_Range1(Slot, 15, 5, 0); }, {{15, 0x05}}},
        {"Range1 differential", Analog16, [] { return ADC_Range1(Slot, 3, 7, 1); }, {{3, 0x0F}}},
        {"ADMode", Analog16, [] { return ADC_ADMode(Slot, 0x13, 0); }, {{16, 0x00}, {17, 0x13}}},
        {"ADMode cal 7", Analog64, [] { return ADC_ADMode(Slot, 0xFF, 7); }, {{16, 0x07}, {17, 0xFF}}},
        {"ScanLimits 0-15", Analog16, [] { return ADC_SetScanLimits(Slot, 0, 15); }, {{18, 0xF0}}},
        {"ScanLimits 3-63", Analog64, [] { return ADC_SetScanLimits(Slot, 3, 63); }, {{18, 0xF3}, {20, 0x30}}},
        {"ScanLimits 20-150", Analog160, [] { return ADC_SetScanLimits(Slot, 20, 150); },
         {{18, 0x64}, {20, 0x91}}},
        {"Oversample", Analog64, [] { return ADC_SetOversample(Slot, 255); }, {{19, 0xFF}}},
    };
    return cases;
}

// Each editor changes its own bytes of the block just read and writes it back whole.
TEST_F(ConfigurationTest, EditorsChangeOnlyTheirBytes) {
    for (const EditCase& c : EditCases()) {
        SetUp();
        AttachWithBlock(c.productId);
        // Taken before the edit, since the model's block is replaced by the write.
        const Bytes before = Model().Config();
        Bytes expected = before;
        for (const auto& [offset, value] : c.changed) expected[offset] = value;

        EXPECT_EQ(c.edit(), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(Model().Config(), expected) << c.name;
        // The block length as the request shows it in hex: 21 bytes are 0015, 20 bytes are 0014.
        const std::string length = before.size() == 21 ? "0015" : "0014";
        EXPECT_EQ(Sent(), "CTRL KD C0 D2 0000 0000 " + length + " < " + HexLine(before) + "\n" +
                              "CTRL KD 40 BE 0000 0000 " + length + " > " + HexLine(expected) + "\n")
            << c.name;
    }
}

// Argument checks come before any transfer.
TEST_F(ConfigurationTest, EditorsRefuseBadArgumentsWithoutSending) {
    struct Case {
        std::string name;
        uint16_t productId;
        std::function<uint32_t()> edit;
        uint32_t expected;
    };
    // The ninth code is 8, one above the highest valid code, so the check has to look past the
    // first entries.
    static const uint8_t oneCodeTooHigh[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // The rows without analog input mostly pass arguments that are wrong as well, which shows that
    // the product is checked before the arguments. Scan limits are refused when the end lies
    // beyond the product's channels or before the start.
    const std::vector<Case> cases = {
        {"RangeAll nil", Analog16, [] { return ADC_RangeAll(Slot, nullptr, 0); }, ERROR_INVALID_PARAMETER},
        {"RangeAll code 8", Analog16, [] { return ADC_RangeAll(Slot, oneCodeTooHigh, 0); }, ERROR_INVALID_DATA},
        {"Range1 group 16", Analog64, [] { return ADC_Range1(Slot, 16, 0, 0); }, ERROR_INVALID_ADDRESS},
        {"Range1 code 8", Analog16, [] { return ADC_Range1(Slot, 0, 8, 0); }, ERROR_INVALID_PARAMETER},
        {"ADMode cal 2", Analog16, [] { return ADC_ADMode(Slot, 0, 2); }, ERROR_INVALID_PARAMETER},
        {"ADMode cal 4", Analog16, [] { return ADC_ADMode(Slot, 0, 4); }, ERROR_INVALID_PARAMETER},
        {"ADMode cal 6", Analog16, [] { return ADC_ADMode(Slot, 0, 6); }, ERROR_INVALID_PARAMETER},
        {"ADMode cal 8", Analog16, [] { return ADC_ADMode(Slot, 0, 8); }, ERROR_INVALID_PARAMETER},
        {"ScanLimits 0-16", Analog16, [] { return ADC_SetScanLimits(Slot, 0, 16); }, ERROR_INVALID_PARAMETER},
        {"ScanLimits 5-4", Analog16, [] { return ADC_SetScanLimits(Slot, 5, 4); }, ERROR_INVALID_PARAMETER},
        {"ScanLimits 0-64", Analog64, [] { return ADC_SetScanLimits(Slot, 0, 64); }, ERROR_INVALID_PARAMETER},
        {"RangeAll no analog input", NoAnalogInput, [] { return ADC_RangeAll(Slot, nullptr, 0); },
         ERROR_BAD_TOKEN_TYPE},
        {"Range1 no analog input", NoAnalogInput, [] { return ADC_Range1(Slot, 0, 8, 0); }, ERROR_BAD_TOKEN_TYPE},
        {"ADMode no analog input", NoAnalogInput, [] { return ADC_ADMode(Slot, 0, 2); }, ERROR_BAD_TOKEN_TYPE},
        {"ScanLimits no analog input", NoAnalogInput, [] { return ADC_SetScanLimits(Slot, 5, 4); },
         ERROR_BAD_TOKEN_TYPE},
        {"Oversample no analog input", NoAnalogInput, [] { return ADC_SetOversample(Slot, 0); },
         ERROR_BAD_TOKEN_TYPE},
        {"Oversample index 40", Analog16, [] { return ADC_SetOversample(40, 0); }, ERROR_INVALID_INDEX},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachDevice(c.productId);
        ClearLog();
        EXPECT_EQ(c.edit(), c.expected) << c.name;
        EXPECT_EQ(Sent(), "") << c.name;
    }
}

TEST_F(ConfigurationTest, FailedReadWritesNothingAndFailedWriteGivesItsCode) {
    AttachWithBlock(Analog16);
    // The count of 1 limits the failure to one request, so the second call below gets its block
    // and reaches the write.
    FailRequest(0xD2, 1);
    EXPECT_EQ(ADC_SetOversample(Slot, 3), DeviceNotReady);
    EXPECT_EQ(Sent(), "CTRL KD C0 D2 0000 0000 0014 FAIL 21\n");
    ClearLog();
    FailRequest(0xBE, 1);
    EXPECT_EQ(ADC_SetOversample(Slot, 3), DeviceNotReady);
    EXPECT_EQ(Model().Config(), DistinctBlock(20));
}

// A reply shorter than the block would leave bytes the editor cannot know:
// it answers 38 and writes nothing, whichever bytes are missing.
TEST_F(ConfigurationTest, EditorsWriteNothingAfterAShortReply) {
    for (const EditCase& c : EditCases()) {
        SetUp();
        AttachWithBlock(c.productId);
        const Bytes block = Model().Config();
        // Nothing, a few bytes, and all but the last. For a 21-byte block the last case lacks just
        // byte 20, where the high channel bits are, and an editor that does not touch that byte
        // must refuse too, because it writes the block back whole.
        for (const size_t replyBytes : {size_t{0}, size_t{2}, block.size() - 1}) {
            const std::string what = c.name + ", reply of " + std::to_string(replyBytes) + " bytes";
            ReplyTo(0xD2, Bytes(block.begin(), block.begin() + static_cast<ptrdiff_t>(replyBytes)));
            ClearLog();
            EXPECT_EQ(c.edit(), ERROR_HANDLE_EOF) << what;
            EXPECT_EQ(Sent().find("CTRL KD 40 BE"), std::string::npos) << what;
            EXPECT_EQ(Model().Config(), block) << what;
        }
    }
}

// Only the low three bits of the code choose the range: 9 converts like 1, and 0x0F like 7. Even
// codes start at 0 volts and odd ones are symmetric about zero.
TEST(CountsToVoltsTest, ConvertsByRangeCode) {
    struct Case {
        double counts;
        uint8_t rangeCode;
        double volts;
    };
    // Full scale is 65536 counts, so 65535 in the range of 10 volts either way gives 65535 * 20 /
    // 65536 - 10, just under 10. Counts are fractional to allow for averages: 32768.5 in the
    // 1-volt range is slightly above 0.5.
    const std::vector<Case> cases = {
        {32768, 0, 5.0},   {0, 1, -10.0},  {65535, 1, 9.99969482421875}, {32768, 7, 0.0},
        {65535, 9, 9.99969482421875},      {16384, 2, 1.25},             {65536, 3, 5.0},
        {49152, 4, 1.5},   {0, 5, -2.0},   {32768.5, 6, 0.5000076293945312},
        {0, 0x0F, -1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CountsToVolts(c.counts, c.rangeCode), c.volts)
            << c.counts << " counts, code " << int{c.rangeCode};
}

TEST(ConfigBlockTest, ScanChannelsReadBackAsWritten) {
    struct Case {
        size_t size;
        uint32_t start;
        uint32_t end;
    };
    // The 20-byte cases stay within channel 15, which fits in byte 18 alone. The 21-byte ones also
    // need the high bits in byte 20: 159 is 0x9F, split into 0xF and 0x9.
    for (const auto& c : std::vector<Case>{{20, 0, 15}, {20, 7, 7}, {21, 3, 63}, {21, 20, 150}, {21, 0, 159}}) {
        ConfigBlock block(c.size, 0);
        SetScanChannels(block, c.start, c.end);
        EXPECT_EQ(ScanStartChannel(block), c.start) << c.start << "-" << c.end;
        EXPECT_EQ(ScanEndChannel(block), c.end) << c.start << "-" << c.end;
    }
}

}  // namespace
