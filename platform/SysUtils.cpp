/*
 * Gives the run-time string and error helpers. Integer parsing checks the range digit by digit in
 * a 64-bit accumulator. The trims narrow views first and copy only at the end. Case-insensitive
 * comparison and folding share one compile-time table that maps each byte to its lower-case
 * partner. The file-error helpers turn run-time codes and errno values into EInOutError with fixed
 * messages.
 */
#include "SysUtils.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Lower-case partner of every Windows-1250 byte; the identity for non-letters.
constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    // The table starts as the identity, so every byte not overwritten below folds to itself.
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    // The ASCII capitals 65 to 90 map 32 above, e.g. 'A' (65) to 'a' (97).
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = static_cast<unsigned char>(c + 32);
    // The capitals of the upper half whose small letters lie 16 or 32 above.
    constexpr unsigned char pairs16[][2] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F},
        {0xA3, 0xB3}, {0xA5, 0xB9}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xBC, 0xBE}};
    // Only the capital of each pair is set; the small letter keeps its identity entry, so both
    // sides fold to the same byte.
    for (const auto& pair : pairs16)
        table[pair[0]] = pair[1];
    // A run of upper-half capitals folds by +32, with 0xD7 left as itself; e.g. 0xC0 becomes 0xE0.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            table[c] = static_cast<unsigned char>(c + 32);
    return table;
}

constexpr auto FoldTable = MakeFoldTable();

} // namespace

bool TryStrToInt(std::string_view text, int32_t& value)
{
    size_t i = 0;
    // Blanks are skipped only before the sign, so " -5" parses but "- 5" and "5 " fail.
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // An empty text, a text of blanks, or a sign alone has no digits and fails.
    if (i == text.size())
        return false;
    int64_t magnitude = 0;
    // The limit is 2147483648 for a negative number and 2147483647 otherwise, so "-2147483648" is
    // accepted and "2147483648" is not; the check after each digit keeps the 64-bit value far from
    // overflow.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

int32_t StrToInt(std::string_view text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

int32_t StrToIntDef(std::string_view text, int32_t defaultValue)
{
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

std::string_view TrimmedLeftView(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return text.substr(start);
}

std::string_view TrimmedRightView(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string_view TrimmedView(std::string_view text)
{
    return TrimmedRightView(TrimmedLeftView(text));
}

std::string TrimLeft(std::string_view text)
{
    return std::string(TrimmedLeftView(text));
}

std::string TrimRight(std::string_view text)
{
    return std::string(TrimmedRightView(text));
}

std::string Trim(std::string_view text)
{
    return std::string(TrimmedView(text));
}

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return result;
}

std::string LowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return result;
}

int CompareTextIgnoringCase(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Folded bytes are compared as unsigned values, e.g. "ab" against "AC" compares 98 with 99
        // and gives -1.
        int left = FoldTable[static_cast<unsigned char>(a[i])];
        int right = FoldTable[static_cast<unsigned char>(b[i])];
        if (left != right)
            return left - right;
    }
    // When one text is a prefix of the other, the shorter sorts first, e.g. "ab" before "abc".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    // Different lengths can never be equal, so the byte loop runs only for equal sizes.
    return a.size() == b.size() && CompareTextIgnoringCase(a, b) == 0;
}

std::string FoldedText(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        c = static_cast<char>(FoldTable[static_cast<unsigned char>(c)]);
    return folded;
}

std::string SystemErrorMessage(int code)
{
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text;
}

std::string InOutErrorMessage(int code)
{
    switch (code) {
    case ioFileNotFound: return "File not found";
    case ioInvalidFilename: return "Invalid filename";
    case ioTooManyOpenFiles: return "Too many open files";
    case ioAccessDenied: return "File access denied";
    case ioDiskFull: return "Disk full";
    // For example code 7 gives "I/O error 7".
    default: return "I/O error " + std::to_string(code);
    }
}

EInOutError InOutError(int code)
{
    return EInOutError(InOutErrorMessage(code), code);
}

EInOutError InOutErrorFromSystem(int systemError)
{
    // Each errno family maps to the run-time code of the failure it means, so the message is one
    // of the fixed texts.
    switch (systemError) {
    case ENOENT: return InOutError(ioFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return InOutError(ioInvalidFilename);
    case EMFILE:
    case ENFILE: return InOutError(ioTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return InOutError(ioAccessDenied);
    case ENOSPC:
    case EDQUOT: return InOutError(ioDiskFull);
    // Named by its number only; the codes above mean other things here.
    default: return EInOutError("I/O error " + std::to_string(systemError), systemError);
    }
}

void CheckFileName(const std::string& fileName)
{
    if (fileName.find('\0') != std::string::npos)
        throw InOutError(ioInvalidFilename);
}
