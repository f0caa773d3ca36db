/*
 * Forwards reads and writes to the connection and returns count unchanged; seeking has nothing to
 * move.
 */
#include "IdTCPStream.h"

int64_t TIdTCPStream::ReadIntoBuffer(void* buffer, int64_t count)
{
    FSourceConnection.ReceiveBytes(buffer, count);
    return count;
}

int64_t TIdTCPStream::WriteFromBuffer(const void* buffer, int64_t count)
{
    FSourceConnection.SendBytes(buffer, count);
    return count;
}

int64_t TIdTCPStream::MovePosition(int64_t, TSeekOrigin)
{
    return -1;
}
