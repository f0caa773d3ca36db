/*
 * Decoding checks the text's length, turns each four-character group into three bytes in a buffer,
 * and writes only the kept bytes to the destination in a single call. Encoding first works out how
 * many bytes a call takes (BytesToEncode), reads them from the stream as one block (EncodeBytes),
 * and turns them into four-character groups (EncodeBlock).
 */
#include "IdCoder3to4.h"

#include "IdException.h"

#include <algorithm>
#include <memory>

namespace {

// Lines of body text fit here; only longer texts take memory from the heap.
constexpr size_t StackOutputSize = 3072;

} // namespace

void TIdDecoder4to3::DecodeTextTo(std::string_view text, TStream& destination)
{
    if (text.size() % 4 != 0)
        throw EIdException("Uneven size in DecodeToStream.");
    if (text.empty())
        return;

    // Each group yields at most three bytes, so 8 characters need 6 bytes of room; a text of 4100
    // characters needs 3075 and takes the heap buffer.
    const size_t room = text.size() / 4 * 3;
    char stackOutput[StackOutputSize];
    std::unique_ptr<char[]> heapOutput;
    char* output = stackOutput;
    if (room > StackOutputSize) {
        heapOutput = std::make_unique_for_overwrite<char[]>(room);
        output = heapOutput.get();
    }

    // Every group stores three bytes and keeps as many as its fill places
    // allow; a fill group does not end the text.
    const char fill = FFillChar;
    char* out = output;
    for (const char *group = text.data(), *end = group + text.size(); group != end; group += 4) {
        const auto bytes = DecodeGroup(group);
        out[0] = static_cast<char>(bytes[0]);
        out[1] = static_cast<char>(bytes[1]);
        out[2] = static_cast<char>(bytes[2]);
        // A group whose third place is the fill character keeps one byte even when its fourth is
        // not; fill only in the fourth place keeps two.
        out += group[2] == fill ? 1 : group[3] == fill ? 2 : 3;
    }
    // The stored bytes past out are left out of the write.
    destination.WriteExactly(output, out - output);
}

int64_t TIdEncoder3to4::BytesToEncode(TStream& source, int count) const
{
    // Only AllBytes may end in a short group: a count of 6 passes, 7 fails.
    if (count != AllBytes && count % 3 > 0)
        throw EIdException("Uneven size in Encode.");
    const int64_t remaining = source.Size() - source.Position();
    // With a size of 10 and position 4, AllBytes gives 6; a position past the end gives 0.
    const int64_t bytes = count < remaining ? count : remaining;
    return bytes > 0 ? bytes : 0;
}

void TIdEncoder3to4::EncodeBytes(TStream& source, int64_t count, std::string& result) const
{
    if (count == 0)
        return;
    const auto length = static_cast<size_t>(count);
    const auto input = std::make_unique_for_overwrite<std::uint8_t[]>(length);
    source.ReadExactly(input.get(), count);
    EncodeBlock(input.get(), length, result);
}

void TIdEncoder3to4::EncodeBlock(const std::uint8_t* input, size_t length, std::string& result) const
{
    const size_t start = result.size();
    // A short last group counts as a whole one: 4 bytes take (4 + 2) / 3 * 4 = 8 characters.
    result.resize(start + (length + 2) / 3 * 4);
    char* out = result.data() + start;
    size_t position = 0;
    for (; position + 3 <= length; position += 3, out += 4) {
        const auto characters = EncodeGroup(input[position], input[position + 1], input[position + 2]);
        std::copy(characters.begin(), characters.end(), out);
    }
    const size_t rest = length - position;
    if (rest > 0) {
        // The missing bytes count as zero: one leftover byte keeps two characters and two fills,
        // two keep three and one fill.
        const auto characters = EncodeGroup(input[position], rest == 2 ? input[position + 1] : 0, 0);
        out[0] = characters[0];
        out[1] = characters[1];
        out[2] = rest == 2 ? characters[2] : FFillChar;
        out[3] = FFillChar;
    }
}

std::string TIdEncoder3to4::EncodeFromStream(TStream& source, int count)
{
    std::string result;
    EncodeBytes(source, BytesToEncode(source, count), result);
    return result;
}
