#include "BlockMemory.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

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

// Blocks are mapped with pages of the usual size. Advised to be mapped with
// huge pages, they took the mail checker's check of 50,000 messages beside a
// busy loop on all but one core (bench/pop3_bench.sh) 0.2 s more processor
// time, a fifth of the library's listing: clearing a fresh huge page at its
// first write cost more than the faults of its pages of the usual size.
TBlockMemory::TBlock& TBlockMemory::NewBlock(size_t bytes)
{
    const size_t size = (bytes + PageSize() - 1) / PageSize() * PageSize();
    FBlocks.reserve(FBlocks.size() + 1);
    void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        throw std::bad_alloc();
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
