/*
 * Reads one text line from a stream. A connection stream reads the line through the connection
 * itself. Any other stream is read in chunks of 2048 bytes, and FindLineEnd finds the first LF, CR
 * or CR LF in each chunk. Afterwards the stream is positioned just past the line end, so bytes
 * read beyond it stay for the next call.
 */
#include "IdStream.h"

#include "IdTCPStream.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int64_t LineChunk = 2048;

} // namespace

int FindLineEnd(const char* buffer, int& count, bool& found)
{
    for (int i = 0; i < count; ++i) {
        if (buffer[i] == '\n') {
            found = true;
            count = i + 1;
            return i;
        }
        if (buffer[i] == '\r') {
            found = true;
            // A CR followed by LF inside the buffer consumes both; a CR as the buffer's last byte
            // counts alone.
            count = i + 1 < count && buffer[i + 1] == '\n' ? i + 2 : i + 1;
            return i;
        }
    }
    return count;
}

bool AtStreamEnd(TStream& stream)
{
    // A connection has no size to compare, so it is never taken to be at its end.
    if (dynamic_cast<TIdTCPStream*>(&stream) != nullptr)
        return false;
    return stream.Size() - stream.Position() <= 0;
}

std::string ReadStreamLine(TStream& stream, int maxLength, bool raiseAtEnd)
{
    if (auto* tcp = dynamic_cast<TIdTCPStream*>(&stream))
        return tcp->SourceConnection().ReceiveLine("\n", -1, maxLength);

    const int64_t maximum = maxLength < 0 ? INT32_MAX : maxLength;
    int64_t position = stream.Position();
    const int64_t size = stream.Size();
    if (size - position <= 0) {
        if (raiseAtEnd)
            throw EIdEndOfStream("End of stream: " + std::string(stream.ClassName()) + " at " + std::to_string(position));
        return {};
    }

    std::string result;
    char chunk[LineChunk];
    bool found = false;
    while (position < size && !found) {
        const int64_t read = std::min(size - position, LineChunk);
        stream.ReadExactly(chunk, read);
        int consumed = static_cast<int>(read);
        int taken = FindLineEnd(chunk, consumed, found);
        // Example: with maxLength 5 and the line "abcdefg\n", FindLineEnd returns 7, and 7 > 5. So
        // 5 bytes are kept, position moves only 5, and the next call starts at "fg".
        if (static_cast<int64_t>(result.size()) + taken > maximum) {
            // The rest of the line, its end included, stays for the next call.
            taken = static_cast<int>(maximum - static_cast<int64_t>(result.size()));
            result.append(chunk, static_cast<size_t>(taken));
            position += taken;
            break;
        }
        result.append(chunk, static_cast<size_t>(taken));
        position += consumed;
        // A CR that ends the chunk takes an LF that begins the rest with it.
        if (found && chunk[taken] == '\r' && consumed == taken + 1 && consumed == read && position < size) {
            char next = 0;
            stream.ReadExactly(&next, 1);
            if (next == '\n')
                ++position;
        }
    }
    // This seeks back over the chunk bytes read past the line, or past the cut.
    stream.SetPosition(position);
    return result;
}
