// Calibration files through the platform's file API: opening and creating by
// name, sizes, whole-table reads and writes, and their failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CalibrationFiles.h"
#include "adc/CalibrationFile.h"
#include "support/ReplacementFile.h"

namespace {

// Runs the calibration file operations on real files in a temporary directory and compares their
// results with Win32 error codes. Expected contents are written and read back through plain
// streams, so the file class under test isn't checked by itself. Tables carry no position of their
// own: successive reads or writes on one open TFile follow each other in the file. Replacements
// are checked both before and after their object goes out of scope, since that is when an
// uncommitted one cleans up.
class CalibrationFileTest : public ::testing::Test {
protected:
    TemporaryDirectory directory_{"tarqen-cal-"};
};

TEST_F(CalibrationFileTest, OpenFailuresGiveTheSystemsCode) {
    // A missing file and a missing folder on the way to it give different codes, 2 and 3. An empty
    // name counts as a missing path.
    const struct {
        std::string name;
        uint32_t expected;
    } cases[] = {
        {directory_.Path("absent.cal"), ERROR_FILE_NOT_FOUND},
        {directory_.Path("no-such-dir/absent.cal"), ERROR_PATH_NOT_FOUND},
        {directory_.Path(""), ERROR_ACCESS_DENIED},  // the directory itself
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        TFile file;
        EXPECT_EQ(file.OpenForReading(c.name), c.expected) << c.name;
        // A failed open must leave the object closed as well as return the code.
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(CalibrationFileTest, SizesReadAsTheFileHoldsThem) {
    for (const size_t size : {size_t{0}, size_t{131071}, size_t{262144}, size_t{300000}}) {
        const std::string name = directory_.Path("sized.cal");
        WriteFileBytes(name, std::vector<uint8_t>(size, 0x5A));
        TFile file;
        ASSERT_EQ(file.OpenForReading(name), ERROR_SUCCESS);
        // Starts at 1, so that the 0 expected for the empty file proves the value was written.
        uint64_t reported = 1;
        EXPECT_EQ(QueryFileSize(file, reported), ERROR_SUCCESS);
        EXPECT_EQ(reported, size);
    }
}

TEST_F(CalibrationFileTest, TablesAreReadInTurnAndAShortRestGives38) {
    const CalTable first = DistinctTable(1);
    const CalTable second = DistinctTable(2);
    std::vector<uint8_t> bytes = TableFileBytes({first, second});
    // After two whole tables come 100 bytes, too few for a third. The last read must answer
    // ERROR_HANDLE_EOF and not pass them off as a table.
    bytes.resize(bytes.size() + 100, 0xEE);
    const std::string name = directory_.Path("three.cal");
    WriteFileBytes(name, bytes);

    TFile file;
    ASSERT_EQ(file.OpenForReading(name), ERROR_SUCCESS);
    CalTable table;
    ASSERT_EQ(ReadCalTableFile(file, table), ERROR_SUCCESS);
    EXPECT_EQ(table, first);
    ASSERT_EQ(ReadCalTableFile(file, table), ERROR_SUCCESS);
    EXPECT_EQ(table, second);
    EXPECT_EQ(ReadCalTableFile(file, table), ERROR_HANDLE_EOF);
}

TEST_F(CalibrationFileTest, CreatedFileGrowsTableByTableAndNeverReplacesOne) {
    const std::string name = directory_.Path("save.cal");
    {
        TFile file;
        ASSERT_EQ(file.CreateNew(name), ERROR_SUCCESS);
        EXPECT_EQ(WriteCalTableFile(file, DistinctTable(3)), ERROR_SUCCESS);
        EXPECT_EQ(WriteCalTableFile(file, DistinctTable(4)), ERROR_SUCCESS);
    }
    EXPECT_EQ(ReadFileBytes(name), TableFileBytes({DistinctTable(3), DistinctTable(4)}));
    TFile again;
    // Creating again under the same name fails, and the comparison below shows that the attempt
    // didn't empty or change the existing file.
    EXPECT_EQ(again.CreateNew(name), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFileBytes(name), TableFileBytes({DistinctTable(3), DistinctTable(4)}));
}

// The named file changes only at the commit, and then whole; nothing but
// the named file is left in its folder, whichever way the replacement ends.
TEST_F(CalibrationFileTest, ReplacementTakesThePlaceOfTheNamedFileOnlyWhenCommitted) {
    const std::string name = directory_.Path("save.cal");
    const std::vector<uint8_t> old(500000, 0x11);
    // The uncommitted pass comes first and must leave the old bytes; the committed one must leave
    // exactly one table, with no rest of the 500000 old bytes behind it.
    for (const bool commit : {false, true}) {
        WriteFileBytes(name, old);
        {
            TReplacementFile replacement;
            ASSERT_EQ(replacement.Create(name), ERROR_SUCCESS);
            EXPECT_EQ(WriteCalTableFile(replacement.File(), DistinctTable(5)), ERROR_SUCCESS);
            EXPECT_EQ(ReadFileBytes(name), old) << commit;
            // Two names while the replacement is open: the named file, still with its old
            // contents, and the temporary one beside it.
            EXPECT_EQ(FilesIn(directory_.Root()).size(), 2u) << commit;
            if (commit) {
                EXPECT_EQ(replacement.Commit(), ERROR_SUCCESS);
            }
        }
        EXPECT_EQ(ReadFileBytes(name), commit ? TableFileBytes({DistinctTable(5)}) : old) << commit;
        // Checked after the replacement is destroyed, so an abandoned temporary file would appear
        // here as a second name.
        EXPECT_EQ(FilesIn(directory_.Root()), std::vector<std::string>{"save.cal"}) << commit;
    }
}

TEST_F(CalibrationFileTest, ReplacementPassesOverTakenTemporaryNamesAndFailedMovesRemoveIt) {
    const std::string name = directory_.Path("save.cal");
    // Occupies a temporary name that the replacement might choose. It must use another one, and
    // these three bytes must still be there after the commit.
    WriteFileBytes(name + ".tmp", {1, 2, 3});
    {
        TReplacementFile replacement;
        ASSERT_EQ(replacement.Create(name), ERROR_SUCCESS);
        EXPECT_EQ(WriteCalTableFile(replacement.File(), DistinctTable(6)), ERROR_SUCCESS);
        EXPECT_EQ(replacement.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(ReadFileBytes(name), TableFileBytes({DistinctTable(6)}));
    EXPECT_EQ(ReadFileBytes(name + ".tmp"), (std::vector<uint8_t>{1, 2, 3}));

    const std::string folder = directory_.Path("folder");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    TReplacementFile replacement;
    // Creating works, because only the temporary file is made at this point; the move onto an
    // existing folder is what fails, at the commit.
    ASSERT_EQ(replacement.Create(folder), ERROR_SUCCESS);
    EXPECT_EQ(replacement.Commit(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The replacement object is still alive here, so it is the failed commit itself that removed
    // the temporary file. The list also shows that the first replacement left nothing behind.
    EXPECT_EQ(FilesIn(directory_.Root()), (std::vector<std::string>{"folder", "save.cal", "save.cal.tmp"}));

    TReplacementFile nowhere;
    // With no folder to hold the temporary file, the failure comes at Create already.
    EXPECT_EQ(nowhere.Create(directory_.Path("none/save.cal")), ERROR_PATH_NOT_FOUND);
}

TEST_F(CalibrationFileTest, FailedReadsAndWritesGiveTheSystemsCode) {
    const std::string name = directory_.Path("table.cal");
    WriteFileBytes(name, TableFileBytes({DistinctTable(5)}));
    TFile readOnly;
    ASSERT_EQ(readOnly.OpenForReading(name), ERROR_SUCCESS);
    // Table 6 differs from table 5 in every entry, so even a partial write through the read-only
    // file would show in the comparison below.
    EXPECT_EQ(WriteCalTableFile(readOnly, DistinctTable(6)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFileBytes(name), TableFileBytes({DistinctTable(5)}));

    // Never opened: reading a table and asking for the size both answer ERROR_INVALID_HANDLE.
    TFile closed;
    CalTable table;
    EXPECT_EQ(ReadCalTableFile(closed, table), ERROR_INVALID_HANDLE);
    uint64_t size = 0;
    EXPECT_EQ(QueryFileSize(closed, size), ERROR_INVALID_HANDLE);
}

}  // namespace
