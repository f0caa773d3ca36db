#include "IdCoderHeader.h"

#include "IdCoderMIME.h"
#include "IdGlobal.h"
#include "SysUtils.h"

#include <algorithm>
#include <array>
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

// The blank that begins a continuation line and the word fill a line.
constexpr size_t LongestPlainWord = MaxMessageLineLength - 1;

// Writes runs of words as encoded words; the run's bytes, the markers and the
// length of the word being written are the state it shares with
// MakeEncodedWords.
class TEncodedWordWriter {
public:
    TEncodedWordWriter(std::string& output, const TIdCharSet& mustEncode, char letter, std::string_view charset)
        : FOutput(output), FQuoted(mustEncode + TIdCharSet("=?_ ")), FQForm(IsQLetter(letter)),
          FBeginMarker("=?" + std::string(charset) + "?" + std::string(1, letter) + "?")
    {
    }

    // The bytes of a run as one or more encoded words.
    void EncodeWordRun(std::string_view run)
    {
        // What the words decode to stays within its header field: a CR or
        // LF goes in as a blank, and NUL not at all.
        const std::string text = OneLineText(run);
        FOutput += FBeginMarker;
        FLength = FBeginMarker.size() + 2;
        if (FQForm)
            WriteQ(text);
        else
            WriteBase64(text);
        FOutput += "?=";
    }

private:
    static constexpr size_t WordLimit = 75;

    // Ends the word being written and begins the next on a folded line when
    // a piece of the given length would not fit.
    void MakeRoom(size_t pieceLength)
    {
        if (FLength + pieceLength <= WordLimit)
            return;
        FOutput += "?=\r\n\t";
        FOutput += FBeginMarker;
        FLength = FBeginMarker.size() + 2;
    }

    void WriteQ(std::string_view run)
    {
        static constexpr char Hex[] = "0123456789ABCDEF";
        for (char c : run) {
            std::string piece;
            if (!FQuoted.Contains(c)) {
                piece = std::string(1, c);
            } else if (c == ' ') {
                piece = "_";
            } else {
                const auto b = static_cast<unsigned char>(c);
                piece = {'=', Hex[b >> 4], Hex[b & 15]};
            }
            MakeRoom(piece.size());
            FOutput += piece;
            FLength += piece.size();
        }
    }

    void WriteBase64(std::string_view run)
    {
        const TIdEncoderMIME encoder;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(run.data());
        for (size_t at = 0; at < run.size(); at += 3) {
            MakeRoom(4);
            encoder.EncodeBlock(bytes + at, std::min<size_t>(3, run.size() - at), FOutput);
            FLength += 4;
        }
    }

    std::string& FOutput;
    const TIdCharSet FQuoted;
    const bool FQForm;
    const std::string FBeginMarker;
    size_t FLength = 0;
};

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
    std::string_view charset)
{
    std::string converted = transfer == TTransfer::iso2022jp ? ShiftJisToJis(text) : std::string(text);
    if (letter == '8')
        return converted;
    const std::string_view source = converted;
    const TIdCharSet mustEncode = MustEncodeBase + specials;
    std::string output;
    TEncodedWordWriter writer(output, mustEncode, letter, charset);
    bool runOpen = false;
    size_t runStart = 0;
    size_t position = 0;
    while (position < source.size()) {
        const size_t separatorsStart = position;
        while (position < source.size() && IsWordSeparator(source[position]))
            ++position;
        const size_t wordStart = position;
        bool needsEncoding = false;
        for (; position < source.size() && !IsWordSeparator(source[position]); ++position)
            if (mustEncode.Contains(source[position]))
                needsEncoding = true;
        // A word too long for a header line of its own goes into encoded
        // words, which break where a plain word cannot.
        if (position - wordStart > LongestPlainWord)
            needsEncoding = true;
        if (needsEncoding) {
            if (!runOpen) {
                output += source.substr(separatorsStart, wordStart - separatorsStart);
                runOpen = true;
                runStart = wordStart;
            }
        } else {
            if (runOpen) {
                writer.EncodeWordRun(source.substr(runStart, separatorsStart - runStart));
                runOpen = false;
            }
            output += source.substr(separatorsStart, position - separatorsStart);
        }
    }
    if (runOpen)
        writer.EncodeWordRun(source.substr(runStart));
    return output;
}

std::string MakeAddressItemText(const TIdEMailAddressItem& item, char letter, TTransfer transfer,
    std::string_view charset)
{
    const std::string& name = item.Name();
    if (name.empty())
        return item.Address();
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 32 && b <= 126;
    });
    std::string nameText;
    if (!printable) {
        nameText = MakeEncodedWords(name, AddressSpecials, letter, transfer, charset);
    } else {
        nameText = "\"";
        for (char c : name) {
            if (c == '\\' || c == '"')
                nameText += '\\';
            nameText += c;
        }
        nameText += '"';
    }
    return nameText + " <" + item.Address() + ">";
}

std::string MakeAddressListText(const TIdEMailAddressList& list, char letter, TTransfer transfer,
    std::string_view charset)
{
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0)
            text += ", ";
        text += MakeAddressItemText(list.Items(i), letter, transfer, charset);
    }
    return text;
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
