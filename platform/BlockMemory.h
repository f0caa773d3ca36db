// Memory for many small objects that live and go together: handed out from
// large blocks, and given back only with the whole.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

class TBlockMemory : public std::pmr::memory_resource {
public:
    static constexpr size_t BlockSize = 2 * 1024 * 1024;

    TBlockMemory() = default;
    ~TBlockMemory() override;
    TBlockMemory(const TBlockMemory&) = delete;
    TBlockMemory& operator=(const TBlockMemory&) = delete;

    // The bytes of the blocks made so far.
    size_t BlockBytes() const { return FBlockBytes; }

private:
    struct TBlock {
        void* Start;
        size_t Size;
    };

    // A request larger than a quarter of a block gets a block of its own.
    void* do_allocate(size_t bytes, size_t alignment) override;
    // Nothing goes back before the whole does.
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    TBlock& NewBlock(size_t bytes);

    std::vector<TBlock> FBlocks;
    size_t FBlockBytes = 0;
    char* FNext = nullptr;
    size_t FLeft = 0;
};
