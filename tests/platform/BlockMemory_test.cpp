#include "BlockMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether every page of the range is resident.
bool Resident(const void* start, size_t bytes)
{
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(start) + bytes;
    std::vector<unsigned char> pages((end - first + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0)
        return false;
    for (const unsigned char state : pages)
        if ((state & 1) == 0)
            return false;
    return true;
}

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

TEST(BlockMemory, ABlocksPagesAreInPlaceBeforeTheyAreTouched)
{
    TBlockMemory memory;
    const void* small = memory.allocate(100);
    EXPECT_TRUE(Resident(small, TBlockMemory::BlockSize - 4096));
    const size_t large = 3 * TBlockMemory::BlockSize;
    const void* own = memory.allocate(large);
    EXPECT_TRUE(Resident(own, large));
    EXPECT_EQ(memory.BlockBytes(), TBlockMemory::BlockSize + large);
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
