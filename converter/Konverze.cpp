#include "Konverze.h"

#include "TextFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

constexpr TStylZvyrazneni StylTurboPascal = {
    R"(<BODY bgcolor="blue"><PRE>)",
    "</PRE></BODY>",
    R"(<font color="yellow">)",
    "</font>",
    R"(<font color="gray">)",
    "</font>",
    R"(<font color="white">)",
    "</font>",
    R"(<font color="green">)",
    "</font>",
};

constexpr TStylZvyrazneni StylDelphi = {
    R"(<BODY bgcolor="white"><PRE>)",
    "</PRE></BODY>",
    R"(<font color="black">)",
    "</font>",
    R"(<font color="gray"><i>)",
    "</i></font>",
    "<b>",
    "</b>",
    "",
    "",
};

const TStylZvyrazneni& StylPodleIndexu(int index)
{
    return index == 0 ? StylTurboPascal : StylDelphi;
}

namespace {

constexpr std::array<std::string_view, 71> ReservedWords = {"and", "array", "as", "asm", "begin", "case", "class",
    "const", "constructor", "destructor", "dispinterface", "div", "do", "downto", "else", "end", "except",
    "exports", "file", "finalization", "finally", "for", "function", "goto", "if", "implementation", "in",
    "inherited", "initialization", "inline", "interface", "is", "label", "library", "mod", "nil", "not", "object",
    "of", "on", "or", "out", "packed", "procedure", "program", "property", "raise", "record", "repeat",
    "resourcestring", "set", "shl", "shr", "string", "then", "threadvar", "to", "try", "type", "unit", "until",
    "uses", "var", "while", "with", "xor", "private", "protected", "public", "published", "automated"};

// The fixed field sizes of a style and of a table entry.
constexpr bool FitsIn(const TStylZvyrazneni& styl, size_t limit)
{
    for (std::string_view field : {styl.TeloZacatek, styl.TeloKonec, styl.TextZacatek, styl.TextKonec,
             styl.KomentarZacatek, styl.KomentarKonec, styl.KlicoveSlovoZacatek, styl.KlicoveSlovoKonec,
             styl.AsmZacatek, styl.AsmKonec})
        if (field.size() > limit)
            return false;
    return true;
}

constexpr bool WordsFitIn(size_t limit)
{
    for (std::string_view word : ReservedWords)
        if (word.size() > limit)
            return false;
    return true;
}

static_assert(FitsIn(StylTurboPascal, 30) && FitsIn(StylDelphi, 30) && WordsFitIn(20));

constexpr auto Oddelovace = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view(" '()*+,-./:;<=>@[]{}"))
        table[c] = true;
    return table;
}();

// What the scan does with a byte: a word character, the one word character
// that needs a character reference, a separator copied as it is, or one of
// the separators that the state machine looks at.
enum TCharClass : uint8_t { ccWord, ccAmpersand, ccPlain, ccSpecial };

constexpr auto CharClasses = [] {
    std::array<TCharClass, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = Oddelovace[c] ? ccPlain : ccWord;
    table['&'] = ccAmpersand;
    for (unsigned char c : std::string_view("<>{}*('"))
        table[c] = ccSpecial;
    return table;
}();

TCharClass ClassOf(char c)
{
    return CharClasses[static_cast<unsigned char>(c)];
}

// Inside a comment or a string no word counts: only these bytes change the
// state or the text written for them.
constexpr auto StopTable(std::string_view stops)
{
    std::array<bool, 256> table{};
    for (unsigned char c : stops)
        table[c] = true;
    return table;
}

constexpr auto CommentStops = StopTable("}*<>&");
constexpr auto StringStops = StopTable("'<>&");

// The reserved words hashed by length, first and last letter; the few that
// share a bucket are chained.
constexpr size_t ShortestWord = 2;
constexpr size_t LongestWord = 14;
constexpr size_t BucketCount = (LongestWord - ShortestWord + 1) * 26 * 26;

constexpr size_t BucketOf(size_t length, unsigned char first, unsigned char last)
{
    return ((length - ShortestWord) * 26 + (first - 'a')) * 26 + (last - 'a');
}

struct TKeywordTable {
    std::array<uint8_t, BucketCount> Head{};
    std::array<uint8_t, ReservedWords.size()> Next{};
};

constexpr auto KeywordTable = [] {
    TKeywordTable table;
    for (size_t i = 0; i < ReservedWords.size(); ++i) {
        const std::string_view word = ReservedWords[i];
        const size_t bucket = BucketOf(word.size(), word.front(), word.back());
        table.Next[i] = table.Head[bucket];
        table.Head[bucket] = static_cast<uint8_t>(i + 1);
    }
    return table;
}();

constexpr bool WordsFitTheTable()
{
    for (std::string_view word : ReservedWords)
        if (word.size() < ShortestWord || word.size() > LongestWord)
            return false;
    for (std::string_view word : ReservedWords)
        for (char c : word)
            if (c < 'a' || c > 'z')
                return false;
    return true;
}
static_assert(WordsFitTheTable());

// The place of the word in the table, or -1.
int KeywordNumber(std::string_view word)
{
    const size_t length = word.size();
    if (length < ShortestWord || length > LongestWord)
        return -1;
    const auto first = static_cast<unsigned char>(word.front());
    const auto last = static_cast<unsigned char>(word.back());
    if (first < 'a' || first > 'z' || last < 'a' || last > 'z')
        return -1;
    for (uint8_t entry = KeywordTable.Head[BucketOf(length, first, last)]; entry != 0;
         entry = KeywordTable.Next[entry - 1])
        if (ReservedWords[entry - 1] == word)
            return entry - 1;
    return -1;
}

constexpr int NumberOf(std::string_view word)
{
    for (size_t i = 0; i < ReservedWords.size(); ++i)
        if (ReservedWords[i] == word)
            return static_cast<int>(i);
    return -1;
}

constexpr int EndNumber = NumberOf("end");
constexpr int AsmNumber = NumberOf("asm");

// The most one separator or one word adds besides the word itself: a style
// field is at most 30 characters, and a word gets at most three of them.
constexpr size_t MarkupRoom = 3 * 30 + 2;

} // namespace

const std::array<std::string_view, 71> KlicovaSlova = ReservedWords;

bool JeKlicoveSlovo(std::string_view slovo)
{
    return KeywordNumber(slovo) >= 0;
}

bool JeOddelovac(char c)
{
    return Oddelovace[static_cast<unsigned char>(c)];
}

void TLineConverter::Grow(size_t count)
{
    const size_t used = FVystup.empty() ? 0 : static_cast<size_t>(FOut - FVystup.data());
    FVystup.resize(std::max({FVystup.size() * 2, used + count, size_t(256)}));
    FOut = FVystup.data() + used;
    FEnd = FVystup.data() + FVystup.size();
}

void TLineConverter::Put(std::string_view text)
{
    std::memcpy(FOut, text.data(), text.size());
    FOut += text.size();
}

// "&" would begin a character reference in the page; everything else of a
// word passes as it is.
void TLineConverter::PutText(std::string_view text, bool hasAmpersand)
{
    if (!hasAmpersand) {
        Put(text);
        return;
    }
    for (char c : text) {
        if (c == '&')
            Put("&amp;");
        else
            Put(c);
    }
}

std::string_view TLineConverter::ConvertLine(std::string_view radek)
{
    FOut = FVystup.data();
    FEnd = FOut + FVystup.size();
    const size_t length = radek.size();
    size_t i = 0;
    while (i < length) {
        if (FStav != stavKod) {
            // The rest of a comment or string is copied in one piece up to
            // the next byte that matters there.
            const auto& stops = FStav == stavKomentar ? CommentStops : StringStops;
            size_t end = i;
            while (end < length && !stops[static_cast<unsigned char>(radek[end])])
                ++end;
            Room(end - i + MarkupRoom);
            Put(radek.substr(i, end - i));
            i = end;
            if (i < length) {
                if (radek[i] == '&') {
                    Put("&amp;");
                    ++i;
                } else {
                    i += ConvertSeparator(radek, i);
                }
            }
            continue;
        }
        while (i < length) {
            const TCharClass kind = ClassOf(radek[i]);
            if (kind == ccPlain) {
                Room(length - i);
                char* out = FOut;
                do
                    *out++ = radek[i++];
                while (i < length && ClassOf(radek[i]) == ccPlain);
                FOut = out;
            } else if (kind == ccSpecial) {
                Room(MarkupRoom);
                i += ConvertSeparator(radek, i);
            } else {
                break;
            }
        }
        if (i == length)
            break;
        // The word is copied while it is scanned; one that needs more than
        // its own bytes is written again over that copy.
        const size_t start = i;
        Room(length - i);
        char* out = FOut;
        // The classes of the word's bytes, or-ed: ccAmpersand shows in bit 0.
        unsigned seen = 0;
        for (TCharClass kind; i < length && (kind = ClassOf(radek[i])) < ccPlain; ++i) {
            seen |= kind;
            *out++ = radek[i];
        }
        const std::string_view slovo = radek.substr(start, i - start);
        const bool hasAmpersand = (seen & ccAmpersand) != 0;
        const int number = FStav == stavKod ? KeywordNumber(slovo) : -1;
        if (hasAmpersand || number >= 0) {
            // "&amp;" is the one replacement inside a word, five for one.
            Room(5 * slovo.size() + MarkupRoom);
            ConvertWord(slovo, number, hasAmpersand);
        } else {
            FOut = out;
        }
    }
    return {FVystup.data(), static_cast<size_t>(FOut - FVystup.data())};
}

size_t TLineConverter::ConvertSeparator(std::string_view radek, size_t i)
{
    const char c = radek[i];
    const bool nextIs = i + 1 < radek.size();
    switch (c) {
    case '<': Put("&lt;"); return 1;
    case '>': Put("&gt;"); return 1;
    case '}':
        if (FStav == stavKomentar) {
            Put('}');
            Put(FStyl.KomentarKonec);
            FStav = stavKod;
            return 1;
        }
        break;
    case '{':
        if (FStav == stavKod) {
            Put(FStyl.KomentarZacatek);
            FStav = stavKomentar;
        }
        break;
    case '*':
        if (nextIs && radek[i + 1] == ')' && FStav == stavKomentar) {
            Put("*)");
            Put(FStyl.KomentarKonec);
            FStav = stavKod;
            return 2;
        }
        break;
    case '(':
        if (nextIs && radek[i + 1] == '*' && FStav == stavKod) {
            Put(FStyl.KomentarZacatek);
            FStav = stavKomentar;
        }
        break;
    case '\'':
        if (FStav == stavKod)
            FStav = stavRetezec;
        else if (FStav == stavRetezec)
            FStav = stavKod;
        break;
    default: break;
    }
    Put(c);
    return 1;
}

void TLineConverter::ConvertWord(std::string_view slovo, int number, bool hasAmpersand)
{
    // Outside ordinary text no word is marked or switches the asm state.
    if (FStav != stavKod) {
        PutText(slovo, hasAmpersand);
        return;
    }
    if (FVAsm && number == EndNumber) {
        FVAsm = false;
        Put(FStyl.AsmKonec);
    }
    if (!FVAsm && number >= 0) {
        Put(FStyl.KlicoveSlovoZacatek);
        Put(slovo);
        Put(FStyl.KlicoveSlovoKonec);
    } else {
        PutText(slovo, hasAmpersand);
    }
    if (number == AsmNumber) {
        FVAsm = true;
        Put(FStyl.AsmZacatek);
    }
}

std::string HtmlFileName(std::string_view sourceName)
{
    const size_t slash = sourceName.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = sourceName.rfind('.');
    const size_t stem = dot != std::string_view::npos && dot >= nameStart ? dot : sourceName.size();
    return std::string(sourceName.substr(0, stem)) + ".html";
}

void ConvertFile(const std::string& zdroj, const std::string& cil, const TStylZvyrazneni& styl)
{
    TTextFileReader source(zdroj);
    TTextFileWriter target(cil, source.Identity());
    target.WriteLine("<HTML>");
    target.WriteLine("<HEAD></HEAD>" + std::string(styl.TeloZacatek));
    target.WriteLine(styl.TextZacatek);
    TLineConverter converter(styl);
    std::string_view radek;
    while (source.ReadLine(radek))
        target.WriteLine(converter.ConvertLine(radek));
    target.WriteLine(styl.TextKonec);
    target.WriteLine(styl.TeloKonec);
    target.WriteLine("</HTML>");
    target.Close();
    source.Close();
}
