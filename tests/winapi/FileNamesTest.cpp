// MoveFileExA and DeleteFileA on ordinary files: replacing a file whole,
// removing one, and the Windows error codes, open files included.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/TemporaryDirectory.h"
#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

// Runs the move and delete calls on small files in a temporary directory and then checks both the
// error code and what is left on disk. Put and Contents use standard streams instead of the calls
// under test, so they give an independent view of the files. OpenForReading supplies the open
// handle that makes moves and deletes fail. Tests that loop over cases write their files again in
// each round, so a round does not depend on the one before.
class FileNames : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without its directory.
    void SetUp() override { ASSERT_TRUE(directory_.Created()); }

    std::string PathOf(const std::string& name) const { return directory_.Path(name); }
    // The stream is a temporary, so the file is written and closed before Put returns; existing
    // contents are truncated.
    void Put(const std::string& name, const std::string& text) const { std::ofstream(PathOf(name)) << text; }
    // The file's contents, "-" when there is no file.
    std::string Contents(const std::string& name) const {
        // The marker keeps a missing file apart from an empty one, which reads as an empty string.
        if (access(PathOf(name).c_str(), F_OK) != 0) return "-";
        std::ifstream in(PathOf(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // FILE_SHARE_DELETE is left out, and that is what blocks moving and deleting while the handle
    // is open.
    HANDLE OpenForReading(const std::string& name) const {
        return CreateFileA(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TemporaryDirectory directory_{"winapi-names-"};
};

TEST_F(FileNames, MoveReplacesTheTargetWhole) {
    for (const bool targetExists : {false, true}) {
        Put("new", "complete");
        // Longer than "complete", so a move that wrote over the old file in place would leave a
        // visible tail.
        if (targetExists) Put("target", "old contents, longer");
        EXPECT_TRUE(MoveFileExA(PathOf("new").c_str(), PathOf("target").c_str(), MOVEFILE_REPLACE_EXISTING))
            << targetExists;
        EXPECT_EQ(Contents("target"), "complete") << targetExists;
        EXPECT_EQ(Contents("new"), "-") << targetExists;
    }
}

TEST_F(FileNames, FailedMovesLeaveBothFilesAsTheyWere) {
    struct Case {
        std::string what;
        std::string source;
        std::string target;
        DWORD flags;
        DWORD error;
    };
    // Gives the third case a target that exists but is a directory.
    ASSERT_EQ(mkdir(PathOf("dir").c_str(), 0755), 0);
    const Case cases[] = {
        {"no source", "absent", "target", MOVEFILE_REPLACE_EXISTING, ERROR_FILE_NOT_FOUND},
        {"no target directory", "source", "none/target", MOVEFILE_REPLACE_EXISTING, ERROR_PATH_NOT_FOUND},
        {"target is a directory", "source", "dir", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
        {"without replacing", "source", "target", 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        Put("source", "new");
        Put("target", "old");
        // Clears the code left by the previous round, so a call that sets none cannot pass by
        // accident.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(MoveFileExA(PathOf(c.source).c_str(), PathOf(c.target).c_str(), c.flags)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(Contents("source"), "new") << c.what;
        // Checked even where the move aimed elsewhere, so a stray change to the ordinary target
        // shows as well.
        EXPECT_EQ(Contents("target"), "old") << c.what;
    }
}

// No open here shares deleting: an open file is neither moved, replaced nor deleted.
TEST_F(FileNames, OpenFilesStayWhereTheyAre) {
    struct Case {
        std::string what;
        std::string open;
        // The error depends on which side is open: a sharing violation for the source, access
        // denied for the target.
        DWORD moveError;
    };
    for (const Case& c : {Case{"source open", "source", ERROR_SHARING_VIOLATION},
                          Case{"target open", "target", ERROR_ACCESS_DENIED}}) {
        Put("source", "new");
        Put("target", "old");
        HANDLE file = OpenForReading(c.open);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_FALSE(MoveFileExA(PathOf("source").c_str(), PathOf("target").c_str(), MOVEFILE_REPLACE_EXISTING))
            << c.what;
        EXPECT_EQ(GetLastError(), c.moveError) << c.what;
        // Deleting gives the sharing violation in both rounds, unlike the move, whose code
        // differs.
        EXPECT_FALSE(DeleteFileA(PathOf(c.open).c_str())) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
        EXPECT_TRUE(CloseHandle(file));
        EXPECT_EQ(Contents("source"), "new") << c.what;
        EXPECT_EQ(Contents("target"), "old") << c.what;
    }
    // The same move succeeds once the handles are closed, so the open files were the reason for
    // the failures above.
    EXPECT_TRUE(MoveFileExA(PathOf("source").c_str(), PathOf("target").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Contents("target"), "new");
}

TEST_F(FileNames, DeleteRemovesAFileOnly) {
    Put("f", "data");
    EXPECT_TRUE(DeleteFileA(PathOf("f").c_str()));
    EXPECT_EQ(Contents("f"), "-");
    ASSERT_EQ(mkdir(PathOf("dir").c_str(), 0755), 0);
    struct Case {
        std::string path;
        DWORD error;
    };
    // A missing file and a missing directory on the way to it give different codes: "f" was
    // deleted above, while "none" never existed.
    for (const Case& c : {Case{PathOf("f"), ERROR_FILE_NOT_FOUND}, Case{PathOf("none/f"), ERROR_PATH_NOT_FOUND},
                          Case{PathOf("dir"), ERROR_ACCESS_DENIED}, Case{"", ERROR_PATH_NOT_FOUND}}) {
        EXPECT_FALSE(DeleteFileA(c.path.c_str())) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // The refused delete must leave the directory in place.
    EXPECT_EQ(access(PathOf("dir").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace winapi::test
