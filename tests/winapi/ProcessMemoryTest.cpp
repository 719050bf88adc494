// Copies within the own process that report a bad address instead of crashing.
#include <array>

#include "common/InaccessiblePage.h"
#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

TEST(ProcessMemory, CopiesGoodMemory) {
    const std::array<uint8_t, 4> source = {1, 2, 3, 4};
    std::array<uint8_t, 4> target{};
    size_t copied = 0;
    ASSERT_TRUE(ReadProcessMemory(GetCurrentProcess(), source.data(), target.data(), source.size(), &copied));
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(target, source);
    target = {};
    ASSERT_TRUE(WriteProcessMemory(GetCurrentProcess(), target.data(), source.data(), source.size(), &copied));
    EXPECT_EQ(target, source);
}

TEST(ProcessMemory, AnInaccessiblePageFailsWithNoAccess) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    std::array<uint8_t, 16> buffer{};
    size_t copied = 99;
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), page.Bytes(), buffer.data(), buffer.size(), &copied));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(copied, 0u);
    copied = 99;
    EXPECT_FALSE(WriteProcessMemory(GetCurrentProcess(), page.Bytes(), buffer.data(), buffer.size(), &copied));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(copied, 0u);
    // A bad local side is reported the same way.
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), buffer.data(), page.Bytes(), buffer.size(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

TEST(ProcessMemory, SeveralRegionsAreCopiedInOrderUpToTheFirstFault) {
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    std::array<uint8_t, 3> first = {1, 2, 3}, second = {4, 5}, firstCopy{}, secondCopy{};
    const PROCESS_MEMORY_REGION writes[] = {{firstCopy.data(), first.data(), 3}, {secondCopy.data(), second.data(), 2}};
    ASSERT_TRUE(WriteProcessMemoryRegions(GetCurrentProcess(), writes, 2));
    EXPECT_EQ(firstCopy, first);
    EXPECT_EQ(secondCopy, second);
    firstCopy = {};
    secondCopy = {};
    const PROCESS_MEMORY_REGION reads[] = {{first.data(), firstCopy.data(), 3}, {page.Bytes(), secondCopy.data(), 2}};
    EXPECT_FALSE(ReadProcessMemoryRegions(GetCurrentProcess(), reads, 2));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(firstCopy, first);  // the region before the fault
    const PROCESS_MEMORY_REGION faultFirst[] = {{page.Bytes(), first.data(), 1}, {secondCopy.data(), second.data(), 2}};
    EXPECT_FALSE(WriteProcessMemoryRegions(GetCurrentProcess(), faultFirst, 2));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

TEST(ProcessMemory, RegionCallsRefuseOtherProcessesAndTooManyRegions) {
    uint8_t byte = 0;
    std::array<PROCESS_MEMORY_REGION, MAXIMUM_PROCESS_MEMORY_REGIONS + 1> regions{};
    regions.fill({&byte, &byte, 1});
    EXPECT_FALSE(ReadProcessMemoryRegions(reinterpret_cast<HANDLE>(uintptr_t{8}), regions.data(), 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteProcessMemoryRegions(GetCurrentProcess(), regions.data(), MAXIMUM_PROCESS_MEMORY_REGIONS + 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(WriteProcessMemoryRegions(GetCurrentProcess(), regions.data(), MAXIMUM_PROCESS_MEMORY_REGIONS));
}

TEST(ProcessMemory, OnlyTheCurrentProcessIsReachable) {
    uint8_t byte = 0;
    EXPECT_FALSE(ReadProcessMemory(reinterpret_cast<HANDLE>(uintptr_t{8}), &byte, &byte, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace winapi::test
