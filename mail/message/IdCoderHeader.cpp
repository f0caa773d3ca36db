#include "IdCoderHeader.h"

#include "IdCoderMIME.h"
#include "IdGlobal.h"
#include "IdSentHeader.h"
#include "SysUtils.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr std::array<unsigned char, 256> MakeBase64Values()
{
    std::array<unsigned char, 256> values{};
    for (unsigned char i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(Base64CodingTable[i])] = i;
    return values;
}

constexpr auto Base64Values = MakeBase64Values();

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

// Groups of four characters, anything outside the alphabet counting as 0. A
// "=" pads its group and carries no data, so a group of two or three
// characters, padded or cut short by the end of the text, gives one or two
// bytes.
std::string DecodeB(std::string_view encoded)
{
    std::string result;
    result.reserve(encoded.size() / 4 * 3 + 2);
    for (size_t i = 0; i < encoded.size(); i += 4) {
        const std::string_view group = encoded.substr(i, 4);
        const size_t characters = std::min(group.find('='), group.size());
        unsigned d[4] = {};
        for (size_t j = 0; j < characters; ++j)
            d[j] = Base64Values[static_cast<unsigned char>(group[j])];
        const char bytes[3] = {static_cast<char>(((d[0] << 2) | (d[1] >> 4)) & 0xFF),
            static_cast<char>(((d[1] << 4) | (d[2] >> 2)) & 0xFF), static_cast<char>(((d[2] << 6) | d[3]) & 0xFF)};
        if (characters >= 2)
            result.append(bytes, characters - 1);
    }
    return result;
}

// Where the next encoded word of those looked for begins, at or after from:
// "=?" and, for the decoded ones, a charset name that begins with ISO,
// WINDOWS or UTF-8, in any case.
size_t FindWordStart(std::string_view header, size_t from, TEncodedWordCharsets charsets)
{
    const auto startsWith = [](std::string_view text, std::string_view prefix) {
        return SameTextIgnoringCase(text.substr(0, prefix.size()), prefix);
    };
    for (size_t at = header.find("=?", from); at != std::string_view::npos; at = header.find("=?", at + 1)) {
        const std::string_view charset = header.substr(at + 2);
        if (charsets == TEncodedWordCharsets::Every || startsWith(charset, "ISO") || startsWith(charset, "WINDOWS")
            || startsWith(charset, "UTF-8"))
            return at;
    }
    return std::string_view::npos;
}

// The white space of a header value: blanks, TABs and the line breaks of folds.
bool IsLinearWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAllLinearWhiteSpace(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsLinearWhiteSpace);
}

bool IsQLetter(char letter)
{
    return letter == 'Q' || letter == 'q';
}

bool IsEncodingLetter(char c)
{
    return IsQLetter(c) || c == 'B' || c == 'b';
}

// Finds each encoded word of a header value from left to right. A word is
// "=?", its charset, "?", the letter B or Q, "?", its encoded text and the
// first "?=" after that, with no white space anywhere inside; a "=?" that
// begins no such word is ordinary text, and the search goes on right after
// it, so a word inside the text of a broken one is still found. Every search
// stops at the white space after the word's start: when what it looks for
// is not there, no "=?" before that white space begins a word either, and
// the next search starts there. So a value of any length takes time in
// proportion to it.
class TEncodedWordFinder {
public:
    TEncodedWordFinder(std::string_view header, TEncodedWordCharsets charsets) : FHeader(header), FCharsets(charsets) {}

    // The positions of the next word, its start at or after from; false when
    // there is none.
    bool Next(size_t from, size_t& start, size_t& letter, size_t& end)
    {
        for (start = FindWordStart(FHeader, from, FCharsets); start != std::string_view::npos;
             start = FindWordStart(FHeader, from, FCharsets)) {
            const size_t limit = WhiteSpaceAfter(start);
            const size_t charsetEnd = Find("?", start + 5, limit);
            if (charsetEnd == std::string_view::npos) {
                from = limit;
                continue;
            }
            letter = charsetEnd + 1;
            if (letter + 1 >= limit || !IsEncodingLetter(FHeader[letter]) || FHeader[letter + 1] != '?') {
                from = start + 1;
                continue;
            }
            const size_t terminator = Find("?=", letter + 2, limit);
            if (terminator == std::string_view::npos) {
                from = limit;
                continue;
            }
            end = terminator + 2;
            return true;
        }
        return false;
    }

private:
    // The first white space at or after position, or the end of the value;
    // the positions asked for never go back.
    size_t WhiteSpaceAfter(size_t position)
    {
        if (FWhiteSpace == std::string_view::npos || FWhiteSpace < position) {
            FWhiteSpace = position;
            while (FWhiteSpace < FHeader.size() && !IsLinearWhiteSpace(FHeader[FWhiteSpace]))
                ++FWhiteSpace;
        }
        return FWhiteSpace;
    }

    // Where text begins at or after from and ends before limit; npos when it does not.
    size_t Find(std::string_view text, size_t from, size_t limit) const
    {
        return from < limit ? FHeader.substr(0, limit).find(text, from) : std::string_view::npos;
    }

    std::string_view FHeader;
    TEncodedWordCharsets FCharsets;
    size_t FWhiteSpace = std::string_view::npos;
};

// Walks the runs of a header value in order: plain gets the bytes outside
// encoded words, word the charset and the decoded bytes of each encoded
// word; white space that stands only between two words goes to neither.
template <typename Plain, typename Word>
void ForEachHeaderRun(std::string_view header, TEncodedWordCharsets charsets, Plain&& plain, Word&& word)
{
    TEncodedWordFinder finder(header, charsets);
    size_t copied = 0;
    size_t start = 0;
    size_t letter = 0;
    size_t end = 0;
    bool afterWord = false;
    while (finder.Next(copied, start, letter, end)) {
        const std::string_view between = header.substr(copied, start - copied);
        if (!between.empty() && !(afterWord && IsAllLinearWhiteSpace(between)))
            plain(between);
        const std::string_view charset = header.substr(start + 2, letter - 1 - (start + 2));
        const std::string_view encoded = header.substr(letter + 2, end - 2 - (letter + 2));
        word(charset, IsQLetter(header[letter]) ? DecodeQ(encoded) : DecodeB(encoded));
        afterWord = true;
        copied = end;
    }
    if (copied < header.size())
        plain(header.substr(copied));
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

std::vector<THeaderTextRun> SplitEncodedWords(std::string_view header, TEncodedWordCharsets charsets)
{
    std::vector<THeaderTextRun> runs;
    ForEachHeaderRun(
        header, charsets, [&runs](std::string_view bytes) { runs.push_back({false, {}, std::string(bytes)}); },
        [&runs](std::string_view charset, std::string bytes) {
            runs.push_back({true, std::string(charset), std::move(bytes)});
        });
    return runs;
}

std::string DecodeEncodedWords(std::string_view header)
{
    // Appended as the walk goes, without a list of runs: every header of a
    // listed message is decoded here.
    std::string text;
    text.reserve(header.size());
    ForEachHeaderRun(
        header, TEncodedWordCharsets::Decoded, [&text](std::string_view bytes) { text += bytes; },
        [&text](std::string_view charset, const std::string& bytes) {
            if (SameTextIgnoringCase(charset, "ISO-2022-JP"))
                text += JisToShiftJis(bytes);
            else
                text += bytes;
        });
    std::erase(text, '\0');
    return text;
}

// ------------------------------------------------------------------ sending

namespace {

constexpr char Esc = 27;

bool IsWordSeparator(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The bytes 0 to 31 and 127 to 255.
constexpr TIdCharSet MustEncodeBase = [] {
    std::array<char, 161> bytes{};
    size_t count = 0;
    for (int b = 0; b < 256; ++b)
        if (b < 32 || b > 126)
            bytes[count++] = static_cast<char>(b);
    return TIdCharSet(std::string_view(bytes.data(), count));
}();

// The escape that returns ISO-2022-JP text to ASCII.
constexpr std::string_view ToAscii = "\x1b(B";

// One character of a run as encoded words take it: its bytes, and for
// ISO-2022-JP the escape that selects its character set (empty for ASCII).
struct TRunCharacter {
    std::string_view Bytes;
    std::string_view Shift;
};

// The characters of ISO-2022-JP text. An escape is no character of its own:
// it selects the set of the characters after it, of two bytes each where its
// designation holds "$".
std::vector<TRunCharacter> Iso2022JpCharacters(std::string_view text)
{
    std::vector<TRunCharacter> characters;
    std::string_view shift;
    bool twoBytes = false;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == Esc) {
            size_t final = i + 1;
            while (final < text.size() && text[final] >= 0x20 && text[final] <= 0x2F)
                ++final;
            if (final > i + 1 && final < text.size() && text[final] >= 0x30 && text[final] <= 0x7E) {
                const std::string_view escape = text.substr(i, final + 1 - i);
                twoBytes = escape.find('$') != std::string_view::npos;
                shift = escape == ToAscii ? std::string_view() : escape;
                i = final + 1;
                continue;
            }
        }
        const size_t length = twoBytes ? std::min<size_t>(2, text.size() - i) : 1;
        characters.push_back({text.substr(i, length), shift});
        i += length;
    }
    return characters;
}

// A conversion of iconv, closed with its owner.
class TIconv {
public:
    TIconv(const char* to, const std::string& from) : FDescriptor(::iconv_open(to, from.c_str())) {}
    ~TIconv()
    {
        if (Known())
            ::iconv_close(FDescriptor);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    bool Known() const { return FDescriptor != reinterpret_cast<iconv_t>(-1); }
    // Whether the bytes are one or more whole characters, from the initial
    // state.
    bool Converts(std::string_view bytes)
    {
        ::iconv(FDescriptor, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char out[64];
        char* outPointer = out;
        size_t outLeft = sizeof out;
        return ::iconv(FDescriptor, &in, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    }

private:
    iconv_t FDescriptor;
};

// The characters of text in charset as iconv reads them; a byte that begins
// no character, and every byte of a charset iconv does not know, is one of
// its own.
std::vector<TRunCharacter> CharsetCharacters(std::string_view text, const std::string& charset)
{
    // No charset of mail has longer characters (UTF-8, GB18030).
    constexpr size_t LongestCharacter = 4;
    TIconv reader("UTF-32LE", charset);
    std::vector<TRunCharacter> characters;
    characters.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        if (reader.Known()) {
            for (size_t bytes = 1; bytes <= LongestCharacter && i + bytes <= text.size(); ++bytes) {
                if (reader.Converts(text.substr(i, bytes))) {
                    length = bytes;
                    break;
                }
                // Only a character cut short may still become one.
                if (errno != EINVAL)
                    break;
            }
        }
        characters.push_back({text.substr(i, length), {}});
        i += length;
    }
    return characters;
}

bool IsIso2022Jp(std::string_view charset)
{
    return SameTextIgnoringCase(charset.substr(0, 11), "ISO-2022-JP");
}

// Writes runs of words as encoded words of at most 75 characters, each of
// whole characters of the charset: a word never ends inside a character, and
// an ISO-2022-JP word begins and ends in ASCII (RFC 2047 section 5, RFC 1468).
class TEncodedWordWriter {
public:
    static constexpr size_t WordLimit = 75;

    TEncodedWordWriter(std::string& output, const TIdCharSet& mustEncode, char letter, std::string_view charset)
        : FOutput(output), FQuoted(mustEncode + TIdCharSet("=?_ ")), FQForm(IsQLetter(letter)),
          FCharset(charset), FBeginMarker("=?" + std::string(charset) + "?" + std::string(1, letter) + "?")
    {
    }

    // The bytes of a run as encoded words joined by CR LF TAB, the first at
    // most firstLimit characters long (it shares a line with what stands
    // before it), the others at most WordLimit; every word holds at least
    // one character.
    void EncodeWordRun(std::string_view run, size_t firstLimit)
    {
        // What the words decode to stays within its header field: a CR or
        // LF goes in as a blank, and NUL not at all.
        const std::string text = OneLineText(run);
        const std::vector<TRunCharacter> characters =
            IsIso2022Jp(FCharset) ? Iso2022JpCharacters(text) : CharsetCharacters(text, FCharset);
        size_t limit = std::min(firstLimit, WordLimit);
        std::string word;
        // The set the word is in after its last character.
        std::string_view shift;
        size_t quotedLength = 0;
        bool firstWord = true;
        for (const TRunCharacter& character : characters) {
            if (!word.empty() && !Fits(word.size(), quotedLength, character, shift, limit)) {
                WriteWord(word, shift, firstWord);
                firstWord = false;
                word.clear();
                shift = {};
                quotedLength = 0;
                limit = WordLimit;
            }
            const std::string_view select = Selection(character, shift);
            word += select;
            word += character.Bytes;
            quotedLength += QuotedLength(select) + QuotedLength(character.Bytes);
            shift = character.Shift;
        }
        WriteWord(word, shift, firstWord);
    }

private:
    // The characters the encoded text of the bytes takes in the Q form.
    size_t QuotedLength(std::string_view bytes) const
    {
        size_t length = 0;
        for (const char c : bytes)
            length += FQuoted.Contains(c) && c != ' ' ? 3 : 1;
        return length;
    }

    // The escape that puts a word in shift into the set of the character.
    static std::string_view Selection(const TRunCharacter& character, std::string_view shift)
    {
        if (character.Shift == shift)
            return {};
        return character.Shift.empty() ? ToAscii : character.Shift;
    }

    // Whether a word of the bytes and Q length so far, in shift, still fits
    // limit with the character and the escape back to ASCII it may need.
    bool Fits(size_t bytes, size_t quotedLength, const TRunCharacter& character, std::string_view shift,
        size_t limit) const
    {
        const std::string_view select = Selection(character, shift);
        const std::string_view close = character.Shift.empty() ? std::string_view() : ToAscii;
        const size_t quoted = quotedLength + QuotedLength(select) + QuotedLength(character.Bytes) + QuotedLength(close);
        return Length(quoted, bytes + select.size() + character.Bytes.size() + close.size()) <= limit;
    }

    // The length of a word of the given Q length or number of bytes.
    size_t Length(size_t quotedLength, size_t bytes) const
    {
        return FBeginMarker.size() + 2 + (FQForm ? quotedLength : (bytes + 2) / 3 * 4);
    }

    // One word of the bytes, closed back to ASCII where its last character
    // is in another set.
    void WriteWord(std::string& bytes, std::string_view shift, bool firstWord)
    {
        if (!shift.empty())
            bytes += ToAscii;
        if (!firstWord)
            FOutput += "\r\n\t";
        FOutput += FBeginMarker;
        if (FQForm)
            WriteQ(bytes);
        else
            WriteBase64(bytes);
        FOutput += "?=";
    }

    void WriteQ(std::string_view bytes)
    {
        static constexpr char Hex[] = "0123456789ABCDEF";
        for (const char c : bytes) {
            if (!FQuoted.Contains(c)) {
                FOutput += c;
            } else if (c == ' ') {
                FOutput += '_';
            } else {
                const auto b = static_cast<unsigned char>(c);
                FOutput += '=';
                FOutput += Hex[b >> 4];
                FOutput += Hex[b & 15];
            }
        }
    }

    void WriteBase64(std::string_view bytes)
    {
        const TIdEncoderMIME encoder;
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (size_t at = 0; at < bytes.size(); at += 3)
            encoder.EncodeBlock(data + at, std::min<size_t>(3, bytes.size() - at), FOutput);
    }

    std::string& FOutput;
    const TIdCharSet FQuoted;
    const bool FQForm;
    const std::string FCharset;
    const std::string FBeginMarker;
};

// A word of a header text: where the separators before it begin, where it
// begins and ends, and whether it goes in encoded words.
struct THeaderWord {
    size_t SeparatorsStart;
    size_t Start;
    size_t End;
    bool Encoded;
};

// The words of text between its separators, those that hold a byte of
// mustEncode or "=?" (which readers take for the start of an encoded word)
// marked for encoding.
std::vector<THeaderWord> HeaderWords(std::string_view text, const TIdCharSet& mustEncode)
{
    std::vector<THeaderWord> words;
    size_t position = 0;
    while (position < text.size()) {
        const size_t separatorsStart = position;
        while (position < text.size() && IsWordSeparator(text[position]))
            ++position;
        if (position == text.size())
            break;
        const size_t start = position;
        bool encoded = false;
        for (; position < text.size() && !IsWordSeparator(text[position]); ++position)
            encoded = encoded || mustEncode.Contains(text[position]);
        const std::string_view word = text.substr(start, position - start);
        words.push_back({separatorsStart, start, position, encoded || word.find("=?") != std::string_view::npos});
    }
    return words;
}

// Whether a line may begin before the word: a fold point (IsFoldPoint) or a
// fold of the text's own (CR LF and a blank or TAB) stands before it.
bool FoldableBefore(std::string_view text, const THeaderWord& word)
{
    const std::string_view separators = text.substr(word.SeparatorsStart, word.Start - word.SeparatorsStart);
    const size_t lineEnd = separators.find("\r\n");
    return (separators.size() == 1 && IsFoldPoint(text, word.SeparatorsStart))
        || (lineEnd != std::string_view::npos && lineEnd + 2 < separators.size()
            && (separators[lineEnd + 2] == ' ' || separators[lineEnd + 2] == '\t'));
}

// The characters before a word on its line when no fold falls before it
// since the last place a line may begin: the first stretch of the text
// begins at startColumn, every other one after the blank of a fold.
size_t GluedColumn(std::string_view text, const std::vector<THeaderWord>& words, size_t index, size_t startColumn)
{
    size_t first = index;
    while (first > 0 && !FoldableBefore(text, words[first]))
        --first;
    if (first == 0 && !FoldableBefore(text, words[0]))
        return startColumn + words[index].Start;
    return 1 + words[index].Start - words[first].Start;
}

// Marks for encoding every word of each stretch between places where a line
// may begin that holds a word to encode, or that would not fit a line as
// plain text (MaxMessageLineLength): encoded words keep the blanks and TABs
// between the words, and can be cut where plain text cannot, so that no line
// of them passes 76 characters.
void MarkStretches(std::string_view text, std::vector<THeaderWord>& words, size_t startColumn)
{
    for (size_t first = 0; first < words.size();) {
        size_t last = first;
        bool encoded = words[first].Encoded;
        while (last + 1 < words.size() && !FoldableBefore(text, words[last + 1])) {
            ++last;
            encoded = encoded || words[last].Encoded;
        }
        if (encoded
            || GluedColumn(text, words, first, startColumn) + words[last].End - words[first].Start > MaxMessageLineLength)
            for (size_t i = first; i <= last; ++i)
                words[i].Encoded = true;
        first = last + 1;
    }
}

// The text with each run of words marked for encoding, and the separators
// between them, as encoded words; the first word of a run fits what its line
// has left after the text before it.
std::string WriteEncodedWords(std::string_view text, const std::vector<THeaderWord>& words,
    const TIdCharSet& mustEncode, char letter, std::string_view charset, size_t startColumn)
{
    std::string output;
    output.reserve(text.size());
    TEncodedWordWriter writer(output, mustEncode, letter, charset);
    size_t copied = 0;
    for (size_t first = 0; first < words.size();) {
        if (!words[first].Encoded) {
            ++first;
            continue;
        }
        size_t last = first;
        while (last + 1 < words.size() && words[last + 1].Encoded)
            ++last;
        const size_t column = GluedColumn(text, words, first, startColumn);
        const size_t room = column < SentEncodedWordLineLength ? SentEncodedWordLineLength - column : 0;
        output += text.substr(copied, words[first].Start - copied);
        writer.EncodeWordRun(text.substr(words[first].Start, words[last].End - words[first].Start), room);
        copied = words[last].End;
        first = last + 1;
    }
    output += text.substr(copied);
    return output;
}

// The text in double quotes, a backslash before each backslash and double
// quote in it.
std::string Quoted(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (QuoteEscapedChars.Contains(c))
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// A display name for a header: quoted where it is printable ASCII without
// "=?" and fits a line, else encoded whole, so that readers keep its blanks;
// without encoding (letter "8") quoted, its bytes as they are.
std::string NameText(std::string_view name, char letter, TTransfer transfer, std::string_view charset,
    size_t startColumn)
{
    const std::string converted = transfer == TTransfer::iso2022jp ? ShiftJisToJis(name) : std::string(name);
    const std::string quoted = Quoted(converted);
    if (letter == '8')
        return quoted;
    const TIdCharSet mustEncode = MustEncodeBase + AddressSpecials;
    // Quoted, the words would still need encoding for a byte outside
    // printable ASCII, for "=?" or for a stretch too long for a line.
    std::vector<THeaderWord> quotedWords = HeaderWords(quoted, MustEncodeBase);
    MarkStretches(quoted, quotedWords, startColumn);
    if (std::none_of(quotedWords.begin(), quotedWords.end(), [](const THeaderWord& word) { return word.Encoded; }))
        return quoted;
    std::vector<THeaderWord> words = HeaderWords(converted, mustEncode);
    for (THeaderWord& word : words)
        word.Encoded = true;
    return WriteEncodedWords(converted, words, mustEncode, letter, charset, startColumn);
}

bool IsAddressAtom(char c)
{
    return AtomChars.Contains(c) || static_cast<unsigned char>(c) >= 128;
}

// Atoms, ASCII or beyond (RFC 6532), joined by single dots.
bool IsDotAtom(std::string_view text)
{
    return !text.empty() && text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos
        && std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || IsAddressAtom(c); });
}

// Where the double quote that closes the quoted text beginning at text[0]
// stands, a backslash escaping the character after it; npos when none does.
size_t ClosingQuote(std::string_view text)
{
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

// "[", printable ASCII but "[", "]" and backslash, "]".
bool IsDomainLiteral(std::string_view text)
{
    return text.size() >= 2 && text.front() == '[' && text.back() == ']'
        && std::all_of(text.begin() + 1, text.end() - 1,
            [](char c) { return c > ' ' && c <= '~' && c != '[' && c != ']' && c != '\\'; });
}

// The JIS X 0208 codes of the half-width katakana 161 to 223, in order.
constexpr std::array<uint16_t, 63> FullWidthKatakana = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565,
    0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533,
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564,
    0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};

constexpr unsigned char VoicedMark = 222;
constexpr unsigned char SemiVoicedMark = 223;

// The ha row of half-width katakana (202 to 206).
bool InHaRow(unsigned char b)
{
    return b >= 202 && b <= 206;
}

// The u (179), the ka, sa and ta rows (182 to 196) and the ha row.
bool HasVoicedForm(unsigned char b)
{
    return b == 179 || (b >= 182 && b <= 196) || InHaRow(b);
}

// The full-width form of the half-width katakana at text[i], with a voiced or
// semi-voiced mark after it taken in where the katakana has that form; i is
// left on the last byte consumed.
uint16_t FullWidthForm(std::string_view text, size_t& i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    const uint16_t plain = FullWidthKatakana[b - 161];
    if (i + 1 >= text.size())
        return plain;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next == VoicedMark && HasVoicedForm(b)) {
        ++i;
        return b == 179 ? 0x2574 : static_cast<uint16_t>(plain + 1);
    }
    if (next == SemiVoicedMark && InHaRow(b)) {
        ++i;
        return static_cast<uint16_t>(plain + 2);
    }
    return plain;
}

} // namespace

void PickHeaderCharset(TTransfer& transfer, char& letter, std::string& charset)
{
    transfer = TTransfer::bit8;
    letter = 'B';
    switch (SystemCharsetCode()) {
    case 0: charset = "GB2312"; break;
    case 1: charset = "Big5"; break;
    case 2:
        charset = "ISO-2022-JP";
        transfer = TTransfer::iso2022jp;
        break;
    case 3: charset = "EUC-KR"; break;
    default:
        charset = SystemTextCharset();
        letter = 'Q';
        break;
    }
}

TTransfer SystemTransfer()
{
    TTransfer transfer = TTransfer::bit8;
    char letter = 'B';
    std::string charset;
    PickHeaderCharset(transfer, letter, charset);
    return transfer;
}

std::string MakeEncodedWords(std::string_view text, const TIdCharSet& specials, char letter, TTransfer transfer,
    std::string_view charset, size_t startColumn)
{
    std::string converted = transfer == TTransfer::iso2022jp ? ShiftJisToJis(text) : std::string(text);
    if (letter == '8')
        return converted;
    const TIdCharSet mustEncode = MustEncodeBase + specials;
    std::vector<THeaderWord> words = HeaderWords(converted, mustEncode);
    MarkStretches(converted, words, startColumn);
    return WriteEncodedWords(converted, words, mustEncode, letter, charset, startColumn);
}

std::string MakeAddressItemText(const TIdEMailAddressItem& item, char letter, TTransfer transfer,
    std::string_view charset, size_t startColumn)
{
    const std::string address = MailboxText(item.Address());
    const std::string& name = item.Name();
    // A quoted local part stands in angle brackets even without a name,
    // where readers take it for the address and not for a name.
    if (name.empty())
        return address.starts_with('"') ? "<" + address + ">" : address;
    return NameText(name, letter, transfer, charset, startColumn) + " <" + address + ">";
}

std::string MakeAddressListText(const TIdEMailAddressList& list, char letter, TTransfer transfer,
    std::string_view charset, size_t startColumn)
{
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0)
            text += ", ";
        // Every item but the first may begin a line after the blank of a fold.
        text += MakeAddressItemText(list.Items(i), letter, transfer, charset, i == 0 ? startColumn : 1);
    }
    return text;
}

// What an error shows of a caller's address: one line, not too long to read.
constexpr size_t ShownAddressLength = 100;

EIdInvalidEmailAddress::EIdInvalidEmailAddress(std::string_view address)
    : EIdException("Invalid e-mail address: " + OneLineText(address.substr(0, ShownAddressLength)))
{
}

std::string MailboxText(std::string_view address)
{
    if (address.empty())
        return {};
    const bool controls = std::any_of(address.begin(), address.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 || b == 127;
    });
    const size_t quoteEnd = address.front() == '"' ? ClosingQuote(address) : std::string_view::npos;
    const size_t localEnd =
        quoteEnd != std::string_view::npos ? quoteEnd + 1 : std::min(address.find('@'), address.size());
    const std::string_view local = address.substr(0, localEnd);
    const std::string_view rest = address.substr(localEnd);
    const std::string_view unquoted = quoteEnd != std::string_view::npos ? rest : address;
    // Angle brackets, several "@" or a line break say that the text is more
    // than one address, or header syntax; no quoting makes it one.
    if (controls || local.empty() || unquoted.find_first_of("<>") != std::string_view::npos
        || (!rest.empty() && (rest.front() != '@' || rest.find('@', 1) != std::string_view::npos)))
        throw EIdInvalidEmailAddress(address);
    if (!rest.empty() && !IsDotAtom(rest.substr(1)) && !IsDomainLiteral(rest.substr(1)))
        throw EIdInvalidEmailAddress(address);
    const bool keptAsItStands = IsDotAtom(local) || quoteEnd != std::string_view::npos;
    return (keptAsItStands ? std::string(local) : Quoted(local)) + std::string(rest);
}

std::string ShiftJisToJis(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 8);
    bool doubleByte = false;
    const auto enterDoubleByte = [&] {
        if (!doubleByte) {
            result += Esc;
            result += "$B";
            doubleByte = true;
        }
    };
    const auto appendPair = [&](unsigned high, unsigned low) {
        result += static_cast<char>(high);
        result += static_cast<char>(low);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 128) {
            if (doubleByte) {
                result += Esc;
                result += "(B";
                doubleByte = false;
            }
            result += static_cast<char>(b);
        } else if (b == 128 || b == 160 || b >= 253) {
            continue;
        } else if (b >= 240) {
            ++i;
        } else if (b >= 161 && b <= 223) {
            enterDoubleByte();
            const uint16_t code = FullWidthForm(text, i);
            appendPair(code >> 8, code & 0xFF);
        } else {
            if (i + 1 >= text.size())
                break;
            const auto trail = static_cast<unsigned char>(text[++i]);
            if (!((trail >= 64 && trail <= 126) || (trail >= 128 && trail <= 252)))
                continue;
            unsigned row = b <= 159 ? 2 * (b - 129) + 33 : 2 * (b - 224) + 95;
            unsigned column = 0;
            if (trail >= 159) {
                ++row;
                column = trail - 126;
            } else {
                column = trail <= 126 ? trail - 31 : trail - 32;
            }
            enterDoubleByte();
            appendPair(row, column);
        }
    }
    if (doubleByte) {
        result += Esc;
        result += "(B";
    }
    return result;
}
