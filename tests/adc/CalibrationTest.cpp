// Calibration: the table sources, the uploads, the save file, the refusals
// and failures with what reached the device, and the reference readings.
#include <functional>
#include <string>
#include <vector>

#include "CalibrationFixture.h"
#include "adc/ConfigBlock.h"
#include "common/InaccessiblePage.h"

namespace {

// Drives the calibration calls against a simulated USB device and compares the returned code, the
// transcript of what was sent, and the tables and block the device ends up with. A successful run
// queries the device, reads its block, chooses the tables, uploads them and writes the block back,
// which is why many tests finish by comparing Model().Config() with Saved(). Tests with a case
// list call SetUp() for each case, then attach a device, then arrange its replies or failures.
// SetUp() leaves no device attached but keeps the files in directory_, so leftovers of one case
// are visible to the next.
struct Entry {
    uint32_t index;
    uint16_t expected;
};

// Checks a sample of a table's entries. The size is asserted first because the indexes reach
// 65535; a fatal failure here leaves only this helper, and the calling test carries on.
void ExpectEntries(const CalTable& table, const std::vector<Entry>& entries, const std::string& what) {
    ASSERT_EQ(table.size(), CalTableWords) << what;
    for (const auto& [index, expected] : entries) EXPECT_EQ(table[index], expected) << what << " entry " << index;
}

// The entries fit a straight line through (66, 0) and (65087, 65103), held within 16 bits. Raw
// 32768 gives (32768 - 66) * 65103 / 65021 = 32743.2, stored as 32743; raw 65535 would give about
// 65551 and is held at 65535, as raw 0 is held at 0.
const std::vector<Entry> NominalEntries = {{0, 0},         {66, 0},         {67, 1},         {100, 34},
                                           {32768, 32743}, {65087, 65103}, {65535, 65535}};

// The answer rests on the single reply byte to request 0xBA: a different byte and an empty reply
// both mean not supported, while a failed transfer passes its own code through. A product without
// analog input gets its own error instead.
TEST_F(CalibrationTest, QueryCalAnswersWhetherTheDeviceTakesTables) {
    const struct {
        std::string name;
        uint16_t productId;
        std::function<void()> arrange;
        uint32_t expected;
    } cases[] = {
        {"supported", Analog16, nullptr, ERROR_SUCCESS},
        {"other byte", Analog16, [this] { ReplyTo(0xBA, {0xBA}); }, ERROR_NOT_SUPPORTED},
        {"no byte", Analog16, [this] { ReplyTo(0xBA, {}); }, ERROR_NOT_SUPPORTED},
        {"failed", Analog16, [this] { FailRequest(0xBA); }, DeviceNotReady},
        {"no analog input", NoAnalogInput, nullptr, ERROR_BAD_TOKEN_TYPE},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock(c.productId);
        // An empty std::function tests false, so cases with nullptr keep the device's default
        // behaviour. The arranging has to follow the attach, since it acts on the attached device.
        if (c.arrange) c.arrange();
        EXPECT_EQ(ADC_QueryCal(Slot), c.expected) << c.name;
    }
    // A fresh SetUp() with no attach covers the empty slot.
    SetUp();
    EXPECT_EQ(ADC_QueryCal(Slot), ERROR_FILE_NOT_FOUND);
}

TEST_F(CalibrationTest, NominalTableGoesUpInBothPasses) {
    AttachWithBlock();
    EXPECT_EQ(ADC_SetCal(Slot, ":NORM:"), ERROR_SUCCESS);
    // "UPLOAD" stands for one complete table transfer. The stored reference is read after the
    // block and before the first working block, and the last write returns the block read at the
    // start.
    EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + NoReference + WriteBlock(Work(5, 0)) + "UPLOAD\n" +
                                WriteBlock(Work(1, 0)) + "UPLOAD\n" + WriteBlock(Saved()));
    ExpectEntries(Uploaded(CalTableKind::Bipolar), NominalEntries, "bipolar");
    // The nominal table does not depend on the polarity, so both passes must carry the same words.
    EXPECT_EQ(Uploaded(CalTableKind::Unipolar), Uploaded(CalTableKind::Bipolar));
    EXPECT_EQ(Model().Config(), Saved());
}

// Unlike :NORM:, these keywords need no reference, so the expected transcript has no reference
// read between the block read and the first working block. The Analog64 product also takes the run
// through the longer, 21-byte block.
TEST_F(CalibrationTest, IdentityKeywordsUploadTheIdentityTwice) {
    for (const char* keyword : {":1TO1:", ":NONE:"}) {
        SetUp();
        AttachWithBlock(Analog64);
        EXPECT_EQ(ADC_SetCal(Slot, keyword), ERROR_SUCCESS) << keyword;
        EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + WriteBlock(Work(5, 0)) + "UPLOAD\n" +
                                    WriteBlock(Work(1, 0)) + "UPLOAD\n" + WriteBlock(Saved()))
            << keyword;
        EXPECT_EQ(Uploaded(CalTableKind::Bipolar), IdentityCalTable()) << keyword;
        EXPECT_EQ(Uploaded(CalTableKind::Unipolar), IdentityCalTable()) << keyword;
    }
}

// Each pass uploads the identity, measures reference and then ground through it, and uploads the
// fitted table. Without the identity in place, the table already in the device would distort the
// counts being fitted.
TEST_F(CalibrationTest, AutoMeasuresThroughTheIdentityAndFitsBothTables) {
    AttachWithBlock();
    SetSources(65300, 32768, 65110, 10);
    EXPECT_EQ(ADC_SetCal(Slot, ":AUTO:"), ERROR_SUCCESS);
    // Cal modes 7 and 5 select the bipolar reference and ground, 3 and 1 the unipolar ones. The
    // bipolar pass is finished, fitted table included, before the unipolar working block is
    // written.
    EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + NoReference +                              //
                                WriteBlock(Work(5, 1)) + "UPLOAD\n" + Measure(7, 1) + Measure(5, 1) +  //
                                "UPLOAD\n" +                                                          //
                                WriteBlock(Work(1, 0, true)) + "UPLOAD\n" + Measure(3, 0) + Measure(1, 0) +
                                "UPLOAD\n" + WriteBlock(Saved()));
    // The bipolar line runs through (32768, 32768) and (65300, 65319). At raw 0 it would give
    // 32768 - 32768 * 32551 / 32532, about -19, so the entry is held at 0.
    ExpectEntries(Uploaded(CalTableKind::Bipolar), {{0, 0}, {32768, 32768}, {65300, 65319}}, "bipolar");
    // The measured ground of 10 becomes 0. From there the slope is just above one: raw 65100 lies
    // 65090 counts over the ground and gives 65093.
    ExpectEntries(Uploaded(CalTableKind::Unipolar), {{10, 0}, {65100, 65093}, {65535, 65528}}, "unipolar");
    EXPECT_EQ(Model().Config(), Saved());
}

// A measurement out of bounds ends the run with 13: what was uploaded before
// stays, no save file is left, and the device's block is restored.
TEST_F(CalibrationTest, AutoRefusesUnsoundMeasurements) {
    // The rows sit on both sides of each limit. A reference must be at least 61440, a bipolar
    // ground within 32512 to 33023 and a unipolar ground at most 255; one count beyond is refused.
    // The two successful rows must stay last, because the save file they leave survives SetUp()
    // and would upset the empty-directory check of a refused row.
    const struct {
        std::string name;
        uint16_t sources[4];  // bipolar reference and ground, unipolar reference and ground
        uint32_t expected;
        bool unipolarIdentity;  // the failing unipolar pass had uploaded the identity
    } cases[] = {
        {"bipolar reference low", {61439, 32768, 65110, 10}, ERROR_INVALID_DATA, false},
        {"bipolar ground low", {65300, 32511, 65110, 10}, ERROR_INVALID_DATA, false},
        {"bipolar ground high", {65300, 33024, 65110, 10}, ERROR_INVALID_DATA, false},
        {"unipolar reference low", {65300, 32768, 61439, 10}, ERROR_INVALID_DATA, true},
        {"unipolar ground high", {65300, 32768, 65110, 256}, ERROR_INVALID_DATA, true},
        {"at the bounds", {61440, 33023, 61440, 255}, ERROR_SUCCESS, false},
        {"at the other bounds", {61440, 32512, 61440, 0}, ERROR_SUCCESS, false},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock();
        SetSources(c.sources[0], c.sources[1], c.sources[2], c.sources[3]);
        const std::string save = directory_.Path("auto.cal");
        EXPECT_EQ(ADC_SetCalAndSave(Slot, ":AUTO:", save.c_str()), c.expected) << c.name;
        if (c.expected == ERROR_SUCCESS) {
            // The save file holds the fitted tables, bipolar first, and not the identity tables
            // uploaded for measuring.
            EXPECT_EQ(ReadFileBytes(save), TableFileBytes({Uploaded(CalTableKind::Bipolar),
                                                           Uploaded(CalTableKind::Unipolar)}))
                << c.name;
        } else {
            // The whole directory is listed, so a leftover temporary file fails the case as well
            // as a save file would.
            EXPECT_TRUE(FilesIn(directory_.Root()).empty()) << c.name;
        }
        // A refused unipolar measurement stops the run between its two uploads, so the device is
        // left with the identity as its unipolar table. In the bipolar refusals the unipolar pass
        // is not reached.
        if (c.unipolarIdentity) {
            EXPECT_EQ(Uploaded(CalTableKind::Unipolar), IdentityCalTable()) << c.name;
        }
        EXPECT_EQ(Model().Config(), Saved()) << c.name;
    }
}

// Keywords match exactly, including case and trailing blanks.
TEST_F(CalibrationTest, TextBeginningWithAColonIsNoKeywordUnlessWhole) {
    for (const char* name : {":auto:", ":AUTO: ", " :AUTO:", ":XYZ:", ":"}) {
        SetUp();
        AttachWithBlock();
        const std::string save = directory_.Path("refused.cal");
        // The first character alone decides the error: a colon makes the text an unknown keyword,
        // while the leading blank in " :AUTO:" makes it a file name that does not exist.
        const uint32_t expected = name[0] == ':' ? ERROR_MOD_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        EXPECT_EQ(ADC_SetCalAndSave(Slot, name, save.c_str()), expected) << name;
        // The name is resolved after the device's block has been read, so even a refusal writes
        // the block back. No working block and no table go out.
        EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + WriteBlock(Saved())) << name;
        EXPECT_TRUE(FilesIn(directory_.Root()).empty()) << name;  // no save file was made
    }
}

// A table is 65536 words of two bytes, 131072 bytes. From 262144 bytes on, two tables are loaded;
// from 131072 up to 262143, one; below that the load ends with ERROR_HANDLE_EOF.
TEST_F(CalibrationTest, FilesLoadOneOrTwoTablesBySize) {
    const CalTable first = DistinctTable(1);
    const CalTable second = DistinctTable(2);
    std::vector<uint8_t> bytes = TableFileBytes({first, second});
    // The filler makes the file longer than two tables, and the 300000-byte case shows that the
    // surplus is ignored.
    bytes.resize(300000, 0xEE);
    const struct {
        size_t size;
        uint32_t expected;
        bool twoTables;
    } cases[] = {
        {300000, ERROR_SUCCESS, true}, {262144, ERROR_SUCCESS, true}, {262143, ERROR_SUCCESS, false},
        {200000, ERROR_SUCCESS, false}, {131072, ERROR_SUCCESS, false}, {131071, ERROR_HANDLE_EOF, false},
        {0, ERROR_HANDLE_EOF, false},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock();
        const std::string name = directory_.Path("load.cal");
        WriteFileBytes(name, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(c.size)));
        const std::string what = std::to_string(c.size) + " bytes";
        EXPECT_EQ(ADC_SetCal(Slot, name.c_str()), c.expected) << what;
        // A file brings finished tables, so no reference is read. Two tables go up under a working
        // block each, and a file that is too short causes nothing between the block read and its
        // write-back.
        std::string expected = Query + ReadBlock(Saved());
        if (c.twoTables)
            expected += WriteBlock(Work(5, 1)) + "UPLOAD\n" + WriteBlock(Work(1, 0)) + "UPLOAD\n";
        else if (c.expected == ERROR_SUCCESS)
            expected += "UPLOAD\n";  // under the device's own block
        EXPECT_EQ(Transcript(), expected + WriteBlock(Saved())) << what;
        if (c.twoTables) {
            EXPECT_EQ(Uploaded(CalTableKind::Bipolar), first) << what;
            EXPECT_EQ(Uploaded(CalTableKind::Unipolar), second) << what;
        } else if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(Uploaded(CalTableKind::Unipolar), first) << what;  // the saved block's CalMode is unipolar
        }
    }
}

TEST_F(CalibrationTest, SaveFileHoldsTheTablesUploadedAndReloads) {
    AttachWithBlock();
    const std::string save = directory_.Path("nominal.cal");
    // The old content is longer than the 262144 bytes of two tables, so writing over it without
    // cutting it off would leave a tail that the comparison below finds.
    WriteFileBytes(save, std::vector<uint8_t>(400000, 0x33));  // replaced whole
    ASSERT_EQ(ADC_SetCalAndSave(Slot, ":NORM:", save.c_str()), ERROR_SUCCESS);
    const CalTable nominal = Uploaded(CalTableKind::Bipolar);
    EXPECT_EQ(ReadFileBytes(save), TableFileBytes({nominal, nominal}));

    // The new SetUp() gives a device without the earlier uploads, so the tables found after the
    // reload can only have come from the file.
    SetUp();
    AttachWithBlock();
    ASSERT_EQ(ADC_SetCal(Slot, save.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(Uploaded(CalTableKind::Bipolar), nominal);
    EXPECT_EQ(Uploaded(CalTableKind::Unipolar), nominal);

    const std::string one = directory_.Path("one.cal");
    const std::string copy = directory_.Path("copy.cal");
    // A one-table source yields a one-table save file: the single table is not doubled to fill
    // both halves.
    WriteFileBytes(one, TableFileBytes({DistinctTable(9)}));
    ASSERT_EQ(ADC_SetCalAndSave(Slot, one.c_str(), copy.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileBytes(copy), TableFileBytes({DistinctTable(9)}));

    // Saving into the file being loaded keeps its tables.
    const std::string both = directory_.Path("both.cal");
    WriteFileBytes(both, TableFileBytes({DistinctTable(3), DistinctTable(4)}));
    // With one name for both, the source must have been read in full before the save file takes
    // its place, or the second table would be lost.
    ASSERT_EQ(ADC_SetCalAndSave(Slot, both.c_str(), both.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(Uploaded(CalTableKind::Unipolar), DistinctTable(4));
    EXPECT_EQ(ReadFileBytes(both), TableFileBytes({DistinctTable(3), DistinctTable(4)}));
}

// Refusals and failures before the first table: what was sent; no save file is made.
TEST_F(CalibrationTest, RefusalsBeforeAnyTable) {
    // The expected traffic shows the order of the checks: analog input first, then the support
    // query, then the save file, then the block read. A missing directory is therefore noticed
    // after the query but before the block is read.
    const struct {
        std::string name;
        uint16_t productId;
        std::function<void()> arrange;
        std::string saveName;  // in the test's directory
        uint32_t expected;
        std::string sent;  // the device's block stands for "<saved>"
    } cases[] = {
        {"no analog input", NoAnalogInput, nullptr, "s.cal", ERROR_BAD_TOKEN_TYPE, ""},
        {"query failed", Analog16, [this] { FailRequest(0xBA); }, "s.cal", DeviceNotReady,
         "CTRL KD C0 BA 0000 0000 0001 FAIL 21\n"},
        {"not supported", Analog16, [this] { ReplyTo(0xBA, {0x00}); }, "s.cal", ERROR_NOT_SUPPORTED,
         "CTRL KD C0 BA 0000 0000 0001 < 00\n"},
        {"save file in no directory", Analog16, nullptr, "none/s.cal", ERROR_PATH_NOT_FOUND, Query},
        {"block read failed", Analog16, [this] { FailRequest(0xD2); }, "s.cal", DeviceNotReady,
         std::string(Query) + "CTRL KD C0 D2 0000 0000 0014 FAIL 21\n"},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock(c.productId);
        if (c.arrange) c.arrange();
        const std::string save = directory_.Path(c.saveName);
        EXPECT_EQ(ADC_SetCalAndSave(Slot, ":NORM:", save.c_str()), c.expected) << c.name;
        // No block write appears in any of these cases, not even after the failed block read,
        // because there is no block to put back yet.
        EXPECT_EQ(Transcript(), c.sent) << c.name;
        EXPECT_TRUE(FilesIn(directory_.Root()).empty()) << c.name;
    }
    SetUp();
    EXPECT_EQ(ADC_SetCal(Slot, ":NORM:"), ERROR_FILE_NOT_FOUND);
}

// An existing save file is replaced only by a complete one: a run that ends
// early leaves it as it was, and nothing else is left beside it.
TEST_F(CalibrationTest, ExistingSaveFileIsReplacedOnlyByACompleteOne) {
    const std::vector<uint8_t> old(1000, 0x5A);
    const struct {
        std::string name;
        std::string calFileName;  // a name in the test's directory, or a keyword
        std::function<void(usbsim::SimDevice&)> arrange;
        uint32_t expected;
        // True also for the failed upload: the file records the tables that were chosen, so it is
        // completed and moved into place although the call returns the device's error.
        bool replaced;
    } cases[] = {
        {"refused keyword", ":NORMAL:", nullptr, ERROR_MOD_NOT_FOUND, false},
        {"missing calibration file", "absent.cal", nullptr, ERROR_FILE_NOT_FOUND, false},
        {"short calibration file", "short.cal", nullptr, ERROR_HANDLE_EOF, false},
        {"failed upload", ":NORM:", [](auto& device) { device.FailBulk(0x02, {false, DeviceNotReady}); },
         DeviceNotReady, true},
        {"success", ":NORM:", nullptr, ERROR_SUCCESS, true},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock();
        if (c.arrange) c.arrange(Device());
        const std::string save = directory_.Path("save.cal");
        WriteFileBytes(save, old);
        // One word less than a table, the longest even size that is still refused. It is written
        // for every case so that the expected directory listing is the same throughout.
        WriteFileBytes(directory_.Path("short.cal"), std::vector<uint8_t>(CalTableBytes - 2, 0));
        const std::string calFileName = c.calFileName[0] == ':' ? c.calFileName : directory_.Path(c.calFileName);
        EXPECT_EQ(ADC_SetCalAndSave(Slot, calFileName.c_str(), save.c_str()), c.expected) << c.name;
        // Computed here instead of taken from the device, because the failed upload does not leave
        // a complete bipolar table there to compare with.
        const CalTable nominal = NominalCalTable(DefaultCalReference);
        EXPECT_EQ(ReadFileBytes(save), c.replaced ? TableFileBytes({nominal, nominal}) : old) << c.name;
        // The exact listing also rules out a temporary file beside the two known ones.
        EXPECT_EQ(FilesIn(directory_.Root()), (std::vector<std::string>{"save.cal", "short.cal"})) << c.name;
        EXPECT_EQ(Model().Config(), Saved()) << c.name;
        std::filesystem::remove(directory_.Path("short.cal"));
    }
}

// A save file that names a folder is found out by the move, after the run:
// the folder stays and no temporary file is left.
TEST_F(CalibrationTest, SaveFileThatIsAFolderFailsAtTheEnd) {
    AttachWithBlock();
    const std::string folder = directory_.Path("folder");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // The error comes from the last step only, so the tables are already in the device and its
    // block is restored, as the full transcript below shows.
    EXPECT_EQ(ADC_SetCalAndSave(Slot, ":NORM:", folder.c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + NoReference + WriteBlock(Work(5, 0)) + "UPLOAD\n" +
                                WriteBlock(Work(1, 0)) + "UPLOAD\n" + WriteBlock(Saved()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(FilesIn(directory_.Root()), std::vector<std::string>{"folder"});
}

// A failed block ends that table's upload; the run goes on and reports the
// failure, also when a later pass or a save-file write succeeds.
TEST_F(CalibrationTest, FailedUploadIsReported) {
    for (const bool withSave : {false, true}) {
        SetUp();
        AttachWithBlock();
        // This affects one bulk transfer, so the first upload breaks off at its first block and
        // the second goes through whole.
        Device().FailBulk(0x02, {false, DeviceNotReady});
        const std::string save = directory_.Path("failed.cal");
        EXPECT_EQ(ADC_SetCalAndSave(Slot, ":NORM:", withSave ? save.c_str() : nullptr), DeviceNotReady) << withSave;
        EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + NoReference + WriteBlock(Work(5, 0)) +
                                    "BULK-OUT 02 len=2048 FAIL 21\n" + WriteBlock(Work(1, 0)) + "UPLOAD\n" +
                                    WriteBlock(Saved()))
            << withSave;
        if (withSave) {
            // The size of two tables: the one whose upload failed is saved too.
            EXPECT_EQ(ReadFileBytes(save).size(), 2 * CalTableBytes);
        }
    }
}

TEST_F(CalibrationTest, PartlyAcceptedBlockIsResentFromTheLastWholePiece) {
    AttachWithBlock();
    // Lets two bulk transfers pass normally so that the partial acceptance set up next meets the
    // third, the block at address 1024.
    Device().FailBulk(0x02, {true, 0, std::nullopt, 2});
    Device().FailBulk(0x02, {true, 0, 1000, 1});  // 500 words: one whole piece of 256
    ASSERT_EQ(ADC_SetCal(Slot, ":1TO1:"), ERROR_SUCCESS);
    // The block at address 0 goes out twice even when it is accepted in full. Of the block at 1024
    // the device takes 1000 bytes, or 500 words; only the whole piece of 256 counts, so sending
    // resumes at 1024 + 256 = 1280 and words 1280 to 1523 are sent again.
    std::string firstUpload = Block(0, 1024, 2048) + Block(0, 1024, 2048) + Block(1024, 1024, 1000);
    // From 1280 in steps of 1024 the last address is 64768, which leaves a final block of 768
    // words, 1536 bytes.
    for (uint32_t address = 1280; address < 65536; address += 1024)
        firstUpload += Block(address, std::min(1024u, 65536 - address), 2 * std::min(1024u, 65536 - address));
    EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + WriteBlock(Work(5, 0)) + firstUpload +
                                WriteBlock(Work(1, 0)) + "UPLOAD\n" + WriteBlock(Saved()));
    EXPECT_EQ(Uploaded(CalTableKind::Bipolar), IdentityCalTable());
}

// A device that keeps accepting less than a piece, or keeps sending nothing,
// ends the upload or the measurement instead of holding the caller forever.
TEST_F(CalibrationTest, TransfersThatMakeNoProgressEnd) {
    AttachWithBlock();
    // 100 bytes are 50 words, less than one piece of 256, so the address can never advance. The
    // count of -1 keeps the condition up for the second pass as well.
    Device().FailBulk(0x02, {true, 0, 100, -1});
    EXPECT_EQ(WithinSeconds([] { return ADC_SetCal(Slot, ":NORM:"); }), ERROR_GEN_FAILURE);
    // Each pass gives up after two tries at address 0. The run still goes on to the second pass
    // and the write-back.
    const std::string stalled = Block(0, 1024, 100) + Block(0, 1024, 100);
    EXPECT_EQ(Transcript(), Query + ReadBlock(Saved()) + NoReference + WriteBlock(Work(5, 0)) + stalled +
                                WriteBlock(Work(1, 0)) + stalled + WriteBlock(Saved()));

    SetUp();
    AttachWithBlock();
    SetSources(65300, 32768, 65110, 10);
    // The reads succeed with zero bytes, so there is no transfer error to report, and the
    // measurement itself has to end the run with ERROR_INVALID_DATA.
    Device().FailBulk(0x86, {true, 0, 0, -1});
    Device().QueueBulkIn(0x86, Bytes(65536, 0));  // so no read waits: each brings nothing
    EXPECT_EQ(WithinSeconds([] { return ADC_SetCal(Slot, ":AUTO:"); }), ERROR_INVALID_DATA);
    EXPECT_EQ(Model().Config(), Saved());
}

TEST_F(CalibrationTest, StoredReferenceScalesTheTables) {
    // The stored word is the table's value at raw 65087, low byte first: 0x60, 0xEA is 0xEA60 =
    // 60000. A zero, a failed read or a one-byte reply falls back to 65103, and the calibration
    // still succeeds.
    const struct {
        std::string name;
        std::function<void()> arrange;
        uint16_t atNominalReference;  // the entry of raw count 65087
    } cases[] = {
        {"never stored", nullptr, 65103},
        {"zero", [this] { Device().WriteEeprom(0x1DF2, {0x00, 0x00}); }, 65103},
        {"stored", [this] { Device().WriteEeprom(0x1DF2, {0x60, 0xEA}); }, 60000},
        {"read failed", [this] { FailRequest(0xA2); }, 65103},
        {"short reply", [this] { ReplyTo(0xA2, {0x60}); }, 65103},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock();
        if (c.arrange) c.arrange();
        EXPECT_EQ(ADC_SetCal(Slot, ":NORM:"), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(Uploaded(CalTableKind::Bipolar)[65087], c.atNominalReference) << c.name;
    }
}

TEST_F(CalibrationTest, BadTextPointersGive998WithNothingSent) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    AttachWithBlock();
    const auto* bad = reinterpret_cast<const char*>(page.Bytes());
    EXPECT_EQ(ADC_SetCal(Slot, bad), ERROR_NOACCESS);
    // The save name is read before the support query, so a bad one is refused with nothing sent
    // even though the keyword is valid.
    EXPECT_EQ(ADC_SetCalAndSave(Slot, ":NORM:", bad), ERROR_NOACCESS);
    EXPECT_EQ(Transcript(), "");
}

TEST_F(CalibrationTest, InitializeWritesTheBlockThenCalibrates) {
    // With neither a block nor a calibration name there is nothing to do, and the call succeeds
    // although no device is attached.
    EXPECT_EQ(ADC_Initialize(7, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    AttachWithBlock();
    Bytes block(20, 0x01);
    // Ten bytes are too few for the 20-byte block. The call reports the needed size and stops, so
    // the calibration named in the same call does not start.
    uint32_t size = 10;
    EXPECT_EQ(ADC_Initialize(Slot, block.data(), &size, ":NORM:"), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(Transcript(), "");

    // Here a size of zero skips the block, whereas ADC_SetConfig answers the same size with
    // ERROR_INSUFFICIENT_BUFFER.
    size = 0;  // no block to write
    EXPECT_EQ(ADC_Initialize(Slot, block.data(), &size, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Transcript(), "");

    size = 20;
    EXPECT_EQ(ADC_Initialize(Slot, block.data(), &size, ":1TO1:"), ERROR_SUCCESS);
    // The new block is written before the calibration reads it, so it is the one restored at the
    // end. In the other order the old block would come back.
    EXPECT_EQ(Transcript(), WriteBlock(block) + Query + ReadBlock(block) + WriteBlock(Work(5, 0)) + "UPLOAD\n" +
                                WriteBlock(Work(1, 0)) + "UPLOAD\n" + WriteBlock(block));
}

// The internal ground or reference through channel 0 in the range of the
// device's group 0, with the device's block written back.
TEST_F(CalibrationTest, GetCalRefVMeasuresGroundOrReference) {
    // The cal mode follows from the range code and the index. Odd codes are bipolar and use 5 for
    // ground and 7 for the reference; even codes are unipolar and use 1 and 3. The 0x08 bit plays
    // no part: 0x09 chooses as 0x01 does, and 0x0C as an even code.
    const struct {
        uint16_t productId;
        uint8_t range0;
        uint32_t calRefIndex;
        uint8_t calMode;
    } cases[] = {
        {Analog16, 0x01, 0, 5}, {Analog16, 0x01, 1, 7}, {Analog16, 0x00, 0, 1},
        {Analog16, 0x02, 1, 3}, {Analog64, 0x09, 1, 7}, {Analog64, 0x0C, 0, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock(c.productId);
        Bytes saved = Saved();
        saved[0] = c.range0;
        Model().SetConfig(saved);
        // Only the expected cal mode is given 40000 counts, which ties the result to the mode
        // chosen. In range 0x01 that is 40000 * 20 / 65536 - 10 = 2.20703125 volts.
        Model().SetCalModeCounts(c.calMode, 40000);
        double volts = -1.0;
        const std::string what = "range " + std::to_string(c.range0) + " index " + std::to_string(c.calRefIndex);
        EXPECT_EQ(ADC_GetCalRefV(Slot, c.calRefIndex, &volts), ERROR_SUCCESS) << what;
        EXPECT_DOUBLE_EQ(volts, CountsToVolts(40000, c.range0)) << what;
        // The working block is built from zeros, so channel bits and the ranges of other groups in
        // the saved block do not carry over. Byte 19 is the oversampling, set to its maximum.
        Bytes work(saved.size(), 0);
        work[0] = c.range0;
        work[16] = c.calMode;
        work[19] = 255;
        const std::string sent = Transcript();
        // rfind with position 0 tests for a prefix. Only the start and the end of the traffic are
        // compared; the scan between them is left open.
        EXPECT_EQ(sent.rfind(ReadBlock(saved) + WriteBlock(work), 0), 0u) << what << '\n' << sent;
        EXPECT_TRUE(sent.ends_with(WriteBlock(saved))) << what << '\n' << sent;
        EXPECT_EQ(Model().Config(), saved) << what;
    }
}

TEST_F(CalibrationTest, GetCalRefVFailures) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // The index is checked after the block has been read, and the result is stored after the
    // measurement, so both errors come with a restored block. A bad result pointer gives
    // ERROR_INTERNAL_ERROR here, not the ERROR_NOACCESS of the text pointers.
    const struct {
        std::string name;
        uint16_t productId;
        std::function<void()> arrange;
        uint32_t calRefIndex;
        bool badPointer;
        uint32_t expected;
        bool blockRestored;  // read and written back
    } cases[] = {
        {"index 2", Analog16, nullptr, 2, false, ERROR_INVALID_INDEX, true},
        {"bad pointer", Analog16, nullptr, 1, true, ERROR_INTERNAL_ERROR, true},
        {"scan failed", Analog16, [this] { Device().FailBulk(0x86, {false, DeviceNotReady}); }, 0,
         false, DeviceNotReady, true},
        {"block read failed", Analog16, [this] { FailRequest(0xD2); }, 0, false, DeviceNotReady,
         false},
        {"no analog input", NoAnalogInput, nullptr, 0, false, ERROR_BAD_TOKEN_TYPE, false},
    };
    for (const auto& c : cases) {
        SetUp();
        AttachWithBlock(c.productId);
        if (c.arrange) c.arrange();
        double volts = -1.0;
        double* pVolts = c.badPointer ? reinterpret_cast<double*>(page.Bytes()) : &volts;
        EXPECT_EQ(ADC_GetCalRefV(Slot, c.calRefIndex, pVolts), c.expected) << c.name;
        // The caller's variable is written on success only; -1.0 must survive each failure.
        EXPECT_EQ(volts, -1.0) << c.name;
        const std::string sent = Transcript();
        if (c.blockRestored) {
            EXPECT_TRUE(sent.ends_with(WriteBlock(Saved()))) << c.name << '\n' << sent;
            EXPECT_EQ(Model().Config(), Saved()) << c.name;
        } else {
            // "40 BE" begins the block write request. It must not appear when no block was read,
            // since there is nothing valid to write back.
            EXPECT_EQ(sent.find("40 BE"), std::string::npos) << c.name << '\n' << sent;
        }
    }
    SetUp();
    double volts = 0;
    EXPECT_EQ(ADC_GetCalRefV(Slot, 0, &volts), ERROR_FILE_NOT_FOUND);
}

}  // namespace
