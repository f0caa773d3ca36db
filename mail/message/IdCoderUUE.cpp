#include "IdCoderUUE.h"

#include "IdException.h"

#include <algorithm>

namespace {

// The most bytes a length character can announce (one outside the alphabet
// counts 255) and the characters they take.
constexpr size_t MaxAnnounced = 255;
constexpr size_t MaxLineCharacters = 1 + (MaxAnnounced + 2) / 3 * 4;
constexpr int64_t MaxLineBytes = 63;

} // namespace

constinit const TIdDecodeTable UUEDecodeTable = [] {
    TIdDecodeTable table{};
    TIdDecoder4to3::BuildDecodeTable(UUECodingTable, table);
    return table;
}();

TIdDecoderUUEBase::TIdDecoderUUEBase(const TIdDecodeTable& decodeTable, char fillChar)
    : TIdDecoder4to3(decodeTable, fillChar),
      FZeroDigit(static_cast<char>(std::find(decodeTable.begin(), decodeTable.end(), 0) - decodeTable.begin()))
{
}

void TIdDecoderUUEBase::DecodeTextTo(std::string_view text, TStream& destination)
{
    if (text.empty())
        return;
    const size_t announced = DecodeTable[static_cast<std::uint8_t>(text[0])];
    const std::string_view rest = text.substr(1);
    const size_t length = (announced + 2) / 3 * 4;

    char line[MaxLineCharacters - 1];
    const size_t present = std::min(rest.size(), length);
    std::copy_n(rest.data(), present, line);
    std::fill(line + present, line + length, FZeroDigit);
    if (announced % 3 == 1) {
        line[length - 2] = FillChar();
        line[length - 1] = FillChar();
    } else if (announced % 3 == 2) {
        line[length - 1] = FillChar();
    }
    TIdDecoder4to3::DecodeTextTo(std::string_view(line, length), destination);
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
