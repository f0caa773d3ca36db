#include "BlockMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A block starts at a huge page of the memory manager, so that it can be
// mapped with huge pages where the system gives them.
constexpr size_t HugePageSize = 2 * 1024 * 1024;

size_t PageSize()
{
    static const auto size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

TBlockMemory::~TBlockMemory()
{
    for (const TBlock& block : FBlocks)
        ::munmap(block.Start, block.Size);
}

// A block's pages are mapped in one step, as huge pages where the system
// gives them, and written once in one pass. Taken one by one as the objects
// fill them, each page costs a fault of its own, and on a virtual machine a
// first write of its own as well: between a program's waits for a server,
// each of them cost some 100 microseconds. Huge pages halved what is left.
TBlockMemory::TBlock& TBlockMemory::NewBlock(size_t bytes)
{
    const size_t size = (bytes + PageSize() - 1) / PageSize() * PageSize();
    FBlocks.reserve(FBlocks.size() + 1);
    // Mapped with the room to start at a huge page; the rest goes back at once.
    auto* mapped = static_cast<char*>(
        ::mmap(nullptr, size + HugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const size_t skipped = (HugePageSize - reinterpret_cast<uintptr_t>(mapped) % HugePageSize) % HugePageSize;
    char* start = mapped + skipped;
    if (skipped > 0)
        ::munmap(mapped, skipped);
    ::munmap(start + size, HugePageSize - skipped);
    // Advice only: without huge pages, or without populating, the memory
    // manager maps the pages as they are written.
    ::madvise(start, size, MADV_HUGEPAGE);
    ::madvise(start, size, MADV_POPULATE_WRITE);
    std::memset(start, 0, size);
    FBlockBytes += size;
    return FBlocks.emplace_back(TBlock{start, size});
}

void* TBlockMemory::do_allocate(size_t bytes, size_t alignment)
{
    // Even an empty request gets a place of its own.
    bytes = std::max<size_t>(bytes, 1);
    if (bytes > BlockSize / 4)
        return NewBlock(bytes).Start;
    void* next = FNext;
    if (std::align(alignment, bytes, next, FLeft) == nullptr) {
        next = FNext = static_cast<char*>(NewBlock(BlockSize).Start);
        FLeft = BlockSize;
    }
    FNext = static_cast<char*>(next) + bytes;
    FLeft -= bytes;
    return next;
}
