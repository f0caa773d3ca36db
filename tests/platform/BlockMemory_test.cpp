#include "BlockMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
