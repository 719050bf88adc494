// Copies within the own process that report a bad address instead of crashing.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <numeric>
#include <thread>
#include <vector>

#include "common/InaccessiblePage.h"
#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

// Aims memory copies at pages that cannot be read or written and checks that the call fails with
// ERROR_NOACCESS, counts the bytes before the fault and leaves the process running. TwoPages puts
// a good page directly before a bad one, so a range placed around the boundary has a known number
// of good bytes. BadRangeCases varies the protection, direction and length, and a further test
// repeats such copies on several threads at once. The death tests check the opposite side: a fault
// outside a copy must still end the process or reach its own handler. The last tests cover copies
// of several regions and the arguments that are refused.
constexpr size_t PageBytes = 4096;

// Two pages: the first readable and writable, the second as a case makes it.
class TwoPages {
public:
    // NoAccess keeps the page mapped without permissions, while Unmapped leaves a hole in the
    // address space; a copy must report both in the same way.
    enum class Second { NoAccess, ReadOnly, Unmapped };

    explicit TwoPages(Second second)
        : bytes_(static_cast<uint8_t*>(
              mmap(nullptr, 2 * PageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
        // Fills both pages while they are still writable; after the next lines a store to the
        // second would fault. The byte at offset n is n % 256, so offset 4095 holds 255 and offset
        // 4096 holds 0 again.
        std::iota(bytes_, bytes_ + 2 * PageBytes, uint8_t{0});
        if (second == Second::Unmapped) munmap(Boundary(), PageBytes);
        if (second == Second::NoAccess) mprotect(Boundary(), PageBytes, PROT_NONE);
        if (second == Second::ReadOnly) mprotect(Boundary(), PageBytes, PROT_READ);
    }
    // Covers both pages even if the second is already gone, since munmap accepts a range with
    // unmapped pages in it.
    ~TwoPages() { munmap(bytes_, 2 * PageBytes); }
    // The object owns the mapping; a copy would unmap the same addresses a second time.
    TwoPages(const TwoPages&) = delete;
    TwoPages& operator=(const TwoPages&) = delete;

    // The first byte of the second page.
    uint8_t* Boundary() const { return bytes_ + PageBytes; }

private:
    uint8_t* bytes_;
};

using Second = TwoPages::Second;

TEST(ProcessMemory, CopiesGoodMemory) {
    const std::array<uint8_t, 4> source = {1, 2, 3, 4};
    std::array<uint8_t, 4> target{};
    size_t copied = 0;
    ASSERT_TRUE(ReadProcessMemory(GetCurrentProcess(), source.data(), target.data(), source.size(), &copied));
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(target, source);
    // Cleared so that the write has to produce the bytes again; otherwise the read's result would
    // satisfy the check.
    target = {};
    ASSERT_TRUE(WriteProcessMemory(GetCurrentProcess(), target.data(), source.data(), source.size(), &copied));
    EXPECT_EQ(target, source);
}

// One copy whose range in the pages starts goodBytes before the boundary and is size bytes long.
struct BadRangeCase {
    const char* name;
    bool write;          // WriteProcessMemory into the pages, else ReadProcessMemory from them
    Second second;
    // 0 puts the start of the range on the second page itself, so no byte can be copied if that
    // page is bad.
    size_t goodBytes;    // of the range, before the second page
    size_t size;
    size_t expectCopied; // == size: the copy succeeds
};

// The process's side of the copy is the range in the pages; the other side is a good buffer.
const BadRangeCase BadRangeCases[] = {
    {"read from a PROT_NONE page", false, Second::NoAccess, 0, 16, 0},
    {"read from an unmapped page", false, Second::Unmapped, 0, 16, 0},
    {"read from a read-only page", false, Second::ReadOnly, 0, 16, 16},
    {"write to a PROT_NONE page", true, Second::NoAccess, 0, 16, 0},
    {"write to an unmapped page", true, Second::Unmapped, 0, 16, 0},
    {"write to a read-only page", true, Second::ReadOnly, 0, 16, 0},
    {"read across into a PROT_NONE page", false, Second::NoAccess, 5, 16, 5},
    {"read across into an unmapped page", false, Second::Unmapped, 5, 16, 5},
    {"write across into a read-only page", true, Second::ReadOnly, 5, 16, 5},
    {"long read across into a PROT_NONE page", false, Second::NoAccess, 3001, 8192, 3001},
    {"long write across into a read-only page", true, Second::ReadOnly, 3001, 8192, 3001},
};

TEST(ProcessMemory, ABadRangeCopiesItsGoodBytesAndFailsWithNoAccess) {
    for (const BadRangeCase& test : BadRangeCases) {
        SCOPED_TRACE(test.name);
        TwoPages pages(test.second);
        // With goodBytes 3001 the range starts at offset 4096 - 3001 = 1095; of its 8192 bytes the
        // first 3001 are good.
        uint8_t* range = pages.Boundary() - test.goodBytes;
        // For a write this is the source, for a read the destination, where a remaining 0xEE marks
        // an untouched byte.
        std::vector<uint8_t> buffer(test.size, 0xEE);
        const std::vector<uint8_t> before = buffer;
        // 99 matches no expected count in the table, so a call that leaves copied alone is
        // noticed.
        size_t copied = 99;
        const BOOL done =
            test.write ? WriteProcessMemory(GetCurrentProcess(), range, buffer.data(), test.size, &copied)
                       : ReadProcessMemory(GetCurrentProcess(), range, buffer.data(), test.size, &copied);
        // Success is expected exactly when the whole range is good, as in reading 16 bytes from a
        // read-only page.
        EXPECT_EQ(done != FALSE, test.expectCopied == test.size);
        if (!done) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
        }
        EXPECT_EQ(copied, test.expectCopied);
        // The bytes counted are copied, the ones after them are not.
        const uint8_t* target = test.write ? range : buffer.data();
        const uint8_t* source = test.write ? buffer.data() : range;
        // Compares just the counted bytes, so the check itself does not touch the bad page.
        EXPECT_TRUE(std::equal(target, target + test.expectCopied, source));
        if (!test.write) {
            // before holds a single repeated value, so the tail can be compared with its beginning
            // whatever the offset.
            EXPECT_TRUE(std::equal(buffer.begin() + test.expectCopied, buffer.end(), before.begin()));
        }
        // Only the read-only page can be looked at after a failed write; reading the other kinds
        // here would fault.
        if (test.write && test.second == Second::ReadOnly) {
            // Offset 4096 was filled with 4096 % 256 = 0, whereas a write that got through would
            // have left 0xEE.
            EXPECT_EQ(pages.Boundary()[0], static_cast<uint8_t>(PageBytes % 256));  // unchanged
        }
    }
}

TEST(ProcessMemory, ABadBufferOnTheCallersOwnSideFailsTheSameWay) {
    TwoPages pages(Second::ReadOnly);
    const std::array<uint8_t, 16> good{};
    size_t copied = 99;
    // Here the source is good and the destination is the read-only page; the write below has a
    // good destination and an unreadable source.
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), good.data(), pages.Boundary(), good.size(), &copied));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
    EXPECT_EQ(copied, 0u);
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    std::array<uint8_t, 16> target{};
    // The count pointer may be null, even when the copy fails.
    EXPECT_FALSE(WriteProcessMemory(GetCurrentProcess(), target.data(), page.Bytes(), target.size(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
}

TEST(ProcessMemory, ThreadsCopyGoodAndBadRangesAtOnce) {
    TwoPages pages(Second::NoAccess);
    constexpr int Threads = 8, Rounds = 2000;
    std::array<int, Threads> wrong{};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                // Runs from 1 to 64, always less than the 128 bytes asked for, so the read crosses
                // into the bad page. In the same round neighbouring threads use different lengths,
                // which would expose a count or a fault delivered to the wrong thread.
                const size_t goodBytes = 1 + static_cast<size_t>(round + t) % 64;
                std::array<uint8_t, 128> buffer{};
                size_t copied = 0;
                const BOOL failed =
                    !ReadProcessMemory(GetCurrentProcess(), pages.Boundary() - goodBytes, buffer.data(),
                                       buffer.size(), &copied) &&
                    GetLastError() == ERROR_NOACCESS;
                // The last 128 bytes before the boundary: this copy must succeed right after the
                // failed one on the same thread.
                const uint8_t* good = pages.Boundary() - 128;
                const bool whole = ReadProcessMemory(GetCurrentProcess(), good, buffer.data(), 128, nullptr) &&
                                   std::equal(buffer.begin(), buffer.end(), good);
                // Each thread counts in its own element, so no lock is needed, and the array is
                // read after the joins.
                if (!failed || copied != goodBytes || !whole) ++wrong[t];
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, (std::array<int, Threads>{}));
}

// A fault in the program's own code, after a failed copy.
void FaultOutsideTheCopy(const InaccessiblePage& page) {
    // The copy comes first so that its fault handling is in place and has been used when the plain
    // store faults. The exit code 4 differs from HandledExit, so a copy with an unexpected result
    // is not taken for the handler. The volatile store keeps the compiler from dropping the
    // faulting access.
    uint8_t byte = 0;
    if (ReadProcessMemory(GetCurrentProcess(), page.Bytes(), &byte, 1, nullptr) || GetLastError() != ERROR_NOACCESS)
        _exit(4);
    *static_cast<volatile uint8_t*>(page.Bytes()) = 1;
}

// Each death test's child starts afresh, so the copies install their fault
// handling there, after anything the test installs first.
class ProcessMemoryFaults : public ::testing::Test {
protected:
    // The threadsafe style runs the test program again for the child instead of just forking, so
    // copies made by earlier tests leave no state in it.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessMemoryFaults, AFaultOutsideTheCopyStillEndsTheProcess) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // The empty pattern accepts whatever the child prints; what counts is that it dies.
    EXPECT_DEATH(FaultOutsideTheCopy(page), "");
}

// Differs from 0 and from the 4 of FaultOutsideTheCopy, so this code can come only from the test's
// handler.
constexpr int HandledExit = 3;

TEST_F(ProcessMemoryFaults, AFaultOutsideTheCopyReachesTheHandlerInstalledBefore) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // The handler is installed before the child's first copy. The copy must deal with its own
    // fault without calling it, or the child would leave too early, and then pass the later,
    // unrelated fault on to it.
    EXPECT_EXIT(
        {
            struct sigaction handler {};
            handler.sa_handler = [](int) { _exit(HandledExit); };
            sigaction(SIGSEGV, &handler, nullptr);
            FaultOutsideTheCopy(page);
        },
        ::testing::ExitedWithCode(HandledExit), "");
}

TEST(ProcessMemory, SeveralRegionsAreCopiedInOrderUpToTheFirstFault) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // second has a third byte of 0, as has secondCopy, so the arrays compare equal although two
    // bytes are copied.
    std::array<uint8_t, 3> first = {1, 2, 3}, second = {4, 5}, firstCopy{}, secondCopy{};
    // A region gives the address in the process first, then the caller's buffer, then the size;
    // for a write the copy goes from the second to the first, for a read the other way.
    const PROCESS_MEMORY_REGION writes[] = {{firstCopy.data(), first.data(), 3}, {secondCopy.data(), second.data(), 2}};
    ASSERT_TRUE(WriteProcessMemoryRegions(GetCurrentProcess(), writes, 2));
    EXPECT_EQ(firstCopy, first);
    EXPECT_EQ(secondCopy, second);
    firstCopy = {};
    secondCopy = {};
    // The good region comes before the bad one, so its three bytes must have arrived although the
    // call as a whole fails.
    const PROCESS_MEMORY_REGION reads[] = {{first.data(), firstCopy.data(), 3}, {page.Bytes(), secondCopy.data(), 2}};
    EXPECT_FALSE(ReadProcessMemoryRegions(GetCurrentProcess(), reads, 2));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(firstCopy, first);  // the region before the fault
    // With the order reversed the fault is in the first region, and a good region after it does
    // not turn the call into a success.
    const PROCESS_MEMORY_REGION faultFirst[] = {{page.Bytes(), first.data(), 1}, {secondCopy.data(), second.data(), 2}};
    EXPECT_FALSE(WriteProcessMemoryRegions(GetCurrentProcess(), faultFirst, 2));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

TEST(ProcessMemory, RegionCallsRefuseOtherProcessesAndTooManyRegions) {
    uint8_t byte = 0;
    // One element more than the limit, so the same array serves the refused count and the largest
    // accepted one.
    std::array<PROCESS_MEMORY_REGION, MAXIMUM_PROCESS_MEMORY_REGIONS + 1> regions{};
    // Each region copies one valid byte onto itself, so a refusal cannot be due to a bad address.
    regions.fill({&byte, &byte, 1});
    EXPECT_FALSE(ReadProcessMemoryRegions(reinterpret_cast<HANDLE>(uintptr_t{8}), regions.data(), 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteProcessMemoryRegions(GetCurrentProcess(), regions.data(), MAXIMUM_PROCESS_MEMORY_REGIONS + 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The limit itself is allowed; one more was refused above.
    EXPECT_TRUE(WriteProcessMemoryRegions(GetCurrentProcess(), regions.data(), MAXIMUM_PROCESS_MEMORY_REGIONS));
}

TEST(ProcessMemory, OnlyTheCurrentProcessIsReachable) {
    uint8_t byte = 0;
    // The addresses are good and in this process, so the foreign handle value alone causes the
    // failure.
    EXPECT_FALSE(ReadProcessMemory(reinterpret_cast<HANDLE>(uintptr_t{8}), &byte, &byte, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace winapi::test
