#include "IdCoderHeader.h"

#include "SysUtils.h"

#include <algorithm>
#include <array>

namespace {

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<unsigned char, 256> MakeBase64Values()
{
    std::array<unsigned char, 256> values{};
    for (unsigned char i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(Base64Alphabet[i])] = i;
    return values;
}

constexpr auto Base64Values = MakeBase64Values();

// The value of a hexadecimal digit, -1 for any other character.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "_" is a blank and "=" with two hexadecimal digits a byte; a "=" without
// them stands for itself, and decoding goes on at the character after it.
std::string DecodeQ(std::string_view encoded)
{
    std::string result;
    result.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const int high = c == '=' && i + 2 < encoded.size() ? HexDigitValue(encoded[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(encoded[i + 2]) : -1;
        if (c == '_') {
            result += ' ';
        } else if (low >= 0) {
            result += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            result += c;
        }
    }
    return result;
}

// Groups of four characters, anything outside the alphabet counting as 0; the
// closing "?=" is decoded with the text, so padding and terminator give NUL
// bytes that the caller removes.
std::string DecodeB(std::string_view encoded)
{
    const std::string text = std::string(encoded) + "?=";
    std::string result;
    result.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        const unsigned d1 = Base64Values[static_cast<unsigned char>(text[i])];
        const unsigned d2 = Base64Values[static_cast<unsigned char>(text[i + 1])];
        const unsigned d3 = Base64Values[static_cast<unsigned char>(text[i + 2])];
        const unsigned d4 = Base64Values[static_cast<unsigned char>(text[i + 3])];
        result += static_cast<char>(((d1 << 2) | (d2 >> 4)) & 0xFF);
        result += static_cast<char>(((d2 << 4) | (d3 >> 2)) & 0xFF);
        result += static_cast<char>(((d3 << 6) | d4) & 0xFF);
    }
    return result;
}

// Where the next encoded word that is decoded begins, at or after from: "=?"
// and a charset name that begins with ISO, WINDOWS or UTF-8, in any case.
size_t FindDecodableWord(std::string_view header, size_t from)
{
    const auto startsWith = [](std::string_view text, std::string_view upperPrefix) {
        return text.size() >= upperPrefix.size()
            && std::equal(upperPrefix.begin(), upperPrefix.end(), text.begin(), [](char prefix, char c) {
                   return prefix == (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
               });
    };
    for (size_t at = header.find("=?", from); at != std::string_view::npos; at = header.find("=?", at + 1)) {
        const std::string_view charset = header.substr(at + 2);
        if (startsWith(charset, "ISO") || startsWith(charset, "WINDOWS") || startsWith(charset, "UTF-8"))
            return at;
    }
    return std::string_view::npos;
}

// The Shift-JIS pair of the JIS X 0208 pair j1, j2.
void AppendShiftJisPair(std::string& result, unsigned j1, unsigned j2)
{
    const unsigned s1 = ((j1 - 1) >> 1) + (j1 < 95 ? 113 : 177);
    unsigned s2 = 0;
    if (j1 % 2 == 1)
        s2 = j2 < 96 ? j2 + 31 : j2 + 32;
    else
        s2 = j2 + 126;
    result += static_cast<char>(s1 & 0xFF);
    result += static_cast<char>(s2 & 0xFF);
}

} // namespace

int Base64CharValue(char c)
{
    return Base64Values[static_cast<unsigned char>(c)];
}

int PosFrom(std::string_view sub, std::string_view text, int start, bool ignoreCase)
{
    const size_t from = start > 1 ? static_cast<size_t>(start - 1) : 0;
    if (sub.empty() || from >= text.size() || sub.size() > text.size() - from)
        return 0;
    if (!ignoreCase) {
        const size_t found = text.find(sub, from);
        return found == std::string_view::npos ? 0 : static_cast<int>(found + 1);
    }
    for (size_t i = from; i + sub.size() <= text.size(); ++i)
        if (SameTextIgnoringCase(text.substr(i, sub.size()), sub))
            return static_cast<int>(i + 1);
    return 0;
}

std::string JisToShiftJis(std::string_view text)
{
    constexpr char Esc = 27;
    std::string result;
    result.reserve(text.size());
    bool doubleByte = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == Esc) {
            if (i + 2 < text.size()) {
                const std::string_view designation = text.substr(i + 1, 2);
                if (designation == "$B")
                    doubleByte = true;
                else if (designation == "(B")
                    doubleByte = false;
                i += 3;
            } else {
                ++i;
            }
        } else if (doubleByte) {
            if (i + 1 < text.size())
                AppendShiftJisPair(result, static_cast<unsigned char>(c), static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

std::string DecodeEncodedWords(std::string_view header)
{
    // One pass from left to right: each word is decoded once and its bytes
    // are appended, so a header of any length takes time in proportion to
    // it, and decoded bytes are never read as words again.
    std::string text;
    text.reserve(header.size());
    size_t copied = 0;
    for (size_t a = FindDecodableWord(header, 0); a != std::string_view::npos; a = FindDecodableWord(header, copied)) {
        const size_t b1 = header.find('?', a + 5);
        const size_t b2 = b1 == std::string_view::npos ? b1 : header.find('?', b1 + 1);
        const size_t c = b2 == std::string_view::npos ? b2 : header.find("?=", b2 + 1);
        // A word without its delimiters leaves none for the later words
        // either, since they would have to look further on.
        if (c == std::string_view::npos)
            break;
        const std::string_view charset = header.substr(a + 2, b1 - (a + 2));
        const std::string_view letter = header.substr(b1 + 1, 1);
        const std::string_view encoded = header.substr(b2 + 1, c - (b2 + 1));
        std::string decoded = SameTextIgnoringCase(letter, "Q") ? DecodeQ(encoded) : DecodeB(encoded);
        if (SameTextIgnoringCase(charset, "ISO-2022-JP"))
            decoded = JisToShiftJis(decoded);
        text.append(header.substr(copied, a - copied)).append(decoded);
        copied = c + 2;
    }
    text.append(header.substr(copied));
    std::erase(text, '\0');
    return text;
}
