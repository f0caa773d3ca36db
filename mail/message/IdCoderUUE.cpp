#include "IdCoderUUE.h"

#include "IdException.h"

#include <algorithm>

namespace {

// The most bytes a length character of the alphabet announces, and the
// characters of the longest line.
constexpr size_t MaxAnnounced = 63;
constexpr size_t MaxLineCharacters = 1 + (MaxAnnounced + 2) / 3 * 4;
constexpr int64_t MaxLineBytes = 63;

} // namespace

constinit const TIdDecodeTable UUEDecodeTable = [] {
    TIdDecodeTable table{};
    TIdDecoder4to3::BuildDecodeTable(UUECodingTable, table);
    return table;
}();

TIdDecoderUUEBase::TIdDecoderUUEBase(const TIdDecodeTable& decodeTable, char fillChar)
    : TIdDecoder4to3(decodeTable, fillChar)
{
}

void TIdDecoderUUEBase::DecodeTextTo(std::string_view text, TStream& destination)
{
    if (text.empty())
        return;
    // A length character outside the alphabet tells nothing about the line,
    // which is skipped rather than decoded into bytes it does not hold.
    const std::uint8_t announced = DecodeTable[static_cast<std::uint8_t>(text[0])];
    if (announced == NotInAlphabet)
        return;
    const size_t length = (announced + 2) / 3 * 4;
    const std::string_view rest = text.substr(1, length);

    // Only the characters the line holds are decoded: a last group of two
    // characters gives one byte, of three two, and a character alone is less
    // than a byte. The fill places that the announced length sets keep a
    // complete line to exactly its bytes.
    char line[MaxLineCharacters - 1];
    std::copy(rest.begin(), rest.end(), line);
    size_t held = rest.size();
    if (held % 4 == 1)
        --held;
    const size_t groups = (held + 3) / 4 * 4;
    std::fill(line + held, line + groups, FillChar());
    if (groups == length && announced % 3 == 1) {
        line[length - 2] = FillChar();
        line[length - 1] = FillChar();
    } else if (groups == length && announced % 3 == 2) {
        line[length - 1] = FillChar();
    }
    TIdDecoder4to3::DecodeTextTo(std::string_view(line, groups), destination);
}

void TIdDecoderUUE::DecodeTextTo(std::string_view text, TStream& destination)
{
    // Only the characters the longest line can announce matter.
    char line[MaxLineCharacters];
    const size_t length = std::min(text.size(), MaxLineCharacters);
    std::replace_copy(text.data(), text.data() + length, line, ' ', '`');
    TIdDecoderUUEBase::DecodeTextTo(std::string_view(line, length), destination);
}

std::string TIdEncoderUUEBase::EncodeFromStream(TStream& source, int count)
{
    const int64_t bytes = BytesToEncode(source, count);
    if (bytes > MaxLineBytes)
        throw EIdException("Line too long in Encode.");
    std::string result(1, CodingTable()[static_cast<size_t>(bytes)]);
    EncodeBytes(source, bytes, result);
    return result;
}
