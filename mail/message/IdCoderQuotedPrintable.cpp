#include "IdCoderQuotedPrintable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr size_t StackOutputSize = 4096;
constexpr size_t WordSize = 8;
constexpr size_t ChunkSize = 8192;
constexpr size_t LongestLine = 71;

constexpr bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The value of each hexadecimal digit, 255 for every other character.
constexpr std::array<std::uint8_t, 256> HexDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(255);
    for (int digit = 0; digit < 10; ++digit)
        values[static_cast<size_t>('0' + digit)] = static_cast<std::uint8_t>(digit);
    for (int digit = 0; digit < 6; ++digit) {
        values[static_cast<size_t>('A' + digit)] = static_cast<std::uint8_t>(10 + digit);
        values[static_cast<size_t>('a' + digit)] = static_cast<std::uint8_t>(10 + digit);
    }
    return values;
}();

std::uint8_t HexValue(char c)
{
    return HexDigitValues[static_cast<std::uint8_t>(c)];
}

constexpr std::uint64_t Ones = 0x0101010101010101;

// The index of the first "=" among the eight bytes of word in text order, 8
// when there is none.
int FirstEquals(std::uint64_t word)
{
    const std::uint64_t x = word ^ (Ones * '=');
    // The lowest flagged byte is the first "=" (flags above it may be false).
    const std::uint64_t found = (x - Ones) & ~x & (Ones * 0x80);
    if (found == 0)
        return 8;
    return (std::endian::native == std::endian::little ? std::countr_zero(found) : std::countl_zero(found)) / 8;
}

// Copies the text from p up to the next "=" (or end) to out, eight bytes at
// a time, and returns where the copy stopped. The output never runs ahead of
// the text, so whole words fit wherever the text has them, and out has eight
// bytes to spare for the last word. begin is the start of the text.
const char* CopyRun(const char* begin, const char* p, const char* end, char*& out)
{
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        std::memcpy(out, &word, 8);
        const int index = FirstEquals(word);
        out += index;
        if (index < 8)
            return p + index;
        p += 8;
    }
    const auto left = static_cast<int>(end - p);
    if (left == 0)
        return p;
    if (end - begin < 8) {
        while (p != end && *p != '=')
            *out++ = *p++;
        return p;
    }
    // The last bytes as the tail of the text's last word; the bytes shifted
    // in are zeros, never "=".
    std::uint64_t word;
    std::memcpy(&word, end - 8, 8);
    const int unwanted = 8 * (8 - left);
    word = std::endian::native == std::endian::little ? word >> unwanted : word << unwanted;
    std::memcpy(out, &word, 8);
    const int index = std::min(FirstEquals(word), left);
    out += index;
    return p + index;
}

// Skips up to two CR or LF characters.
const char* SkipLineBreak(const char* p, const char* end)
{
    for (int taken = 0; taken < 2 && p != end && IsLineBreak(*p); ++taken)
        ++p;
    return p;
}

} // namespace

void TIdDecoderQuotedPrintable::DecodeTextTo(std::string_view text, TStream& destination)
{
    // The output never outgrows the text (every escape is longer than its
    // byte); the text needs a working copy only when blanks end it.
    const size_t room = text.size() + WordSize;
    char stackBuffer[2 * StackOutputSize];
    std::unique_ptr<char[]> heapBuffer;
    char* output = stackBuffer;
    char* work = stackBuffer + StackOutputSize;
    if (room > StackOutputSize) {
        heapBuffer = std::make_unique_for_overwrite<char[]>(2 * room);
        output = heapBuffer.get();
        work = output + room;
    }

    // Blanks and TABs at the end go; the line breaks among them stay, in order.
    size_t kept = text.size();
    bool blanks = false;
    while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\t' || IsLineBreak(text[kept - 1]))) {
        blanks = blanks || !IsLineBreak(text[kept - 1]);
        --kept;
    }
    if (blanks) {
        std::memcpy(work, text.data(), kept);
        const char* workEnd = std::copy_if(text.data() + kept, text.data() + text.size(), work + kept, IsLineBreak);
        text = std::string_view(work, static_cast<size_t>(workEnd - work));
    }

    char* out = output;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        p = CopyRun(text.data(), p, end, out);
        if (p == end)
            break;
        ++p;
        unsigned value = 0;
        int digits = 0;
        for (; digits < 2 && p != end && HexValue(*p) != 255; ++digits, ++p)
            value = value * 16 + HexValue(*p);
        if (digits == 0) {
            // A soft line break, or a stray "=" that is dropped.
            p = SkipLineBreak(p, end);
        } else if (value == 32 && p != end && IsLineBreak(*p)) {
            // An encoded blank that an encoder kept before the line end.
            std::memcpy(out, " \r\n", 3);
            out += 3;
            p = SkipLineBreak(p, end);
        } else {
            *out++ = static_cast<char>(value);
        }
    }
    if (out != output)
        destination.WriteExactly(output, out - output);
}

namespace {

// Builds the encoded lines; a line is closed by "=" as soon as it is longer
// than LongestLine, and the CR LF between lines is added when the next begins.
class TQuotedPrintableLines {
public:
    // byte is followed by next in the source (-1 at its end).
    void Append(std::uint8_t byte, int next)
    {
        static constexpr char Hex[] = "0123456789ABCDEF";
        if (FLineClosed) {
            FText += "\r\n";
            FLineLength = 0;
            FLineClosed = false;
        }
        const size_t before = FText.size();
        if ((byte == '\t' || byte == ' ') && (next == '\r' || next == '\n')) {
            FText += byte == '\t' ? "=09" : "=20";
        } else if (byte == '=') {
            FText += "=3D";
        } else if ((byte >= 33 && byte <= 126) || byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') {
            FText += static_cast<char>(byte);
        } else {
            FText += '=';
            FText += Hex[byte >> 4];
            FText += Hex[byte & 15];
        }
        FLineLength += FText.size() - before;
        // A line break of the data ends the encoded line: the next begins
        // with a length of 0, and no soft break may follow it, since a "="
        // at the start of a line would be read with the characters after it.
        if (byte == '\n') {
            FLineLength = 0;
            return;
        }
        // A soft break between the CR and the LF of the data would turn into
        // a line break of its own on the way, so it waits for the LF.
        if (FLineLength > LongestLine && !(byte == '\r' && next == '\n')) {
            FText += '=';
            FLineClosed = true;
        }
    }

    std::string Take() { return std::move(FText); }

private:
    std::string FText;
    size_t FLineLength = 0;
    bool FLineClosed = false;
};

} // namespace

std::string TIdEncoderQuotedPrintable::EncodeFromStream(TStream& source, int count)
{
    const int64_t remaining = source.Size() - source.Position();
    int64_t left = std::max<int64_t>(0, std::min<int64_t>(count, remaining));

    // Each byte is encoded once the one after it is known, also across
    // chunks, so that a blank before a line break is never left bare.
    TQuotedPrintableLines lines;
    std::array<std::uint8_t, ChunkSize> chunk;
    int previous = -1;
    while (left > 0) {
        const int64_t length = std::min<int64_t>(left, static_cast<int64_t>(ChunkSize));
        source.ReadExactly(chunk.data(), length);
        left -= length;
        for (int64_t i = 0; i < length; ++i) {
            if (previous >= 0)
                lines.Append(static_cast<std::uint8_t>(previous), chunk[static_cast<size_t>(i)]);
            previous = chunk[static_cast<size_t>(i)];
        }
    }
    if (previous >= 0)
        lines.Append(static_cast<std::uint8_t>(previous), -1);
    return lines.Take();
}
