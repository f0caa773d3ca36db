#include "BlockMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

TEST(BlockMemory, HandsOutAlignedPlacesThatDoNotOverlap)
{
    TBlockMemory memory;
    std::vector<std::pair<char*, size_t>> given;
    for (size_t k = 0; k < 3000; ++k) {
        const size_t bytes = 1 + k * 7 % 2000;
        const size_t alignment = size_t{1} << (k % 5);
        auto* place = static_cast<char*>(memory.allocate(bytes, alignment));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(place) % alignment, 0U);
        std::memset(place, static_cast<int>(k % 251), bytes);
        given.emplace_back(place, bytes);
    }
    // Every place still holds what was written into it: none overlapped another.
    for (size_t k = 0; k < given.size(); ++k)
        for (size_t at = 0; at < given[k].second; ++at)
            ASSERT_EQ(static_cast<unsigned char>(given[k].first[at]), k % 251) << k;
    EXPECT_GT(memory.BlockBytes(), TBlockMemory::BlockSize);
}

TEST(BlockMemory, ALargeRequestHasABlockOfItsOwn)
{
    TBlockMemory memory;
    auto* small = static_cast<char*>(memory.allocate(100, 1));
    auto* own = static_cast<char*>(memory.allocate(3 * TBlockMemory::BlockSize));
    std::memset(own, 1, 3 * TBlockMemory::BlockSize);
    // The small request's block still has room, apart from the large one.
    auto* next = static_cast<char*>(memory.allocate(100, 1));
    EXPECT_EQ(next, small + 100);
    EXPECT_EQ(memory.BlockBytes(), 4 * TBlockMemory::BlockSize);
}

TEST(BlockMemory, EmptyRequestsGetPlacesOfTheirOwn)
{
    TBlockMemory memory;
    const void* first = memory.allocate(0, 1);
    const void* second = memory.allocate(0, 1);
    const void* next = memory.allocate(1, 1);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(second, next);
    EXPECT_NE(first, next);
}

// A request larger than a quarter of a block gets a block of its own, the
// request rounded up to whole pages; the shared block goes on where it was.
TEST(BlockMemory, ALargeRequestGetsABlockOfItsOwn)
{
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    TBlockMemory memory;
    auto* first = static_cast<char*>(memory.allocate(100, 1));
    const size_t large = TBlockMemory::BlockSize / 4 + 1;
    auto* own = static_cast<char*>(memory.allocate(large, 1));
    std::memset(own, 1, large);
    EXPECT_EQ(memory.BlockBytes(), TBlockMemory::BlockSize + (large + page - 1) / page * page);
    EXPECT_EQ(memory.allocate(100, 1), first + 100);
    // A quarter of a block itself still comes from the shared block.
    EXPECT_EQ(memory.allocate(TBlockMemory::BlockSize / 4, 1), first + 200);
    EXPECT_EQ(memory.BlockBytes(), TBlockMemory::BlockSize + (large + page - 1) / page * page);
}

TEST(BlockMemory, ServesTheStandardContainers)
{
    TBlockMemory memory;
    std::pmr::vector<std::pmr::string> texts(&memory);
    for (int k = 0; k < 1000; ++k)
        texts.emplace_back("a text longer than the small-string room, number " + std::to_string(k));
    EXPECT_EQ(texts[999], "a text longer than the small-string room, number 999");
    EXPECT_EQ(texts[999].get_allocator().resource(), &memory);
}

} // namespace
