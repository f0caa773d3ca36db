#include "BlockMemory.h"

#include <algorithm>
#include <cstring>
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

// A block's pages are mapped in one step and written once in one pass.
// Taken one by one as the objects fill them, each page costs a fault of its
// own, and on a virtual machine a first write of its own as well: between a
// program's waits for a server, each of them cost some 100 microseconds.
TBlockMemory::TBlock& TBlockMemory::NewBlock(size_t bytes)
{
    const size_t size = (bytes + PageSize() - 1) / PageSize() * PageSize();
    FBlocks.reserve(FBlocks.size() + 1);
    void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (start == MAP_FAILED)
        throw std::bad_alloc();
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
