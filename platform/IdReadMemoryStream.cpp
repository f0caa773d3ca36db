/*
 * Serves reads by copying from a borrowed byte view starting at FPosition. Writes always return 0
 * bytes, and seeking moves FPosition relative to the start, the current position or the end.
 */
#include "IdReadMemoryStream.h"

#include <algorithm>
#include <cstring>

int64_t TIdReadMemoryStream::ReadIntoBuffer(void* buffer, int64_t count)
{
    const auto size = static_cast<int64_t>(FBytes.size());
    if (count <= 0 || FPosition >= size)
        return 0;
    int64_t done = std::min(count, size - FPosition);
    std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(done));
    FPosition += done;
    return done;
}

int64_t TIdReadMemoryStream::WriteFromBuffer(const void*, int64_t)
{
    return 0;
}

int64_t TIdReadMemoryStream::MovePosition(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = static_cast<int64_t>(FBytes.size()) + offset; break;
    }
    // Positions are clamped at 0 but may pass the end, where reads then return 0.
    if (FPosition < 0)
        FPosition = 0;
    return FPosition;
}
