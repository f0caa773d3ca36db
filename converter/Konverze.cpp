#include "Konverze.h"

#include "TextFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

constexpr std::array<bool, 256> MakeSeparatorTable()
{
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view(" '()*+,-./:;<=>@[]{}"))
        table[c] = true;
    return table;
}

constexpr auto Oddelovace = MakeSeparatorTable();

// The reserved words by length, so that a word meets only its equals in size.
class TKeywordIndex {
public:
    TKeywordIndex()
    {
        for (std::string_view word : ReservedWords)
            FByLength[word.size()].push_back(word);
    }
    bool Contains(std::string_view word) const
    {
        if (word.size() >= FByLength.size())
            return false;
        const auto& candidates = FByLength[word.size()];
        return std::find(candidates.begin(), candidates.end(), word) != candidates.end();
    }

private:
    std::array<std::vector<std::string_view>, 21> FByLength;
};

const TKeywordIndex KeywordIndex;

} // namespace

const std::array<std::string_view, 71> KlicovaSlova = ReservedWords;

namespace {

// "&" would begin a character reference in the page; everything else of a
// word passes as it is.
void AppendText(std::string& vystup, std::string_view text)
{
    for (;;) {
        const size_t amp = text.find('&');
        if (amp == std::string_view::npos) {
            vystup.append(text);
            return;
        }
        vystup.append(text.substr(0, amp));
        vystup.append("&amp;");
        text.remove_prefix(amp + 1);
    }
}

} // namespace

bool JeKlicoveSlovo(std::string_view slovo)
{
    return KeywordIndex.Contains(slovo);
}

bool JeOddelovac(char c)
{
    return Oddelovace[static_cast<unsigned char>(c)];
}

void TLineConverter::ConvertLine(std::string_view radek, std::string& vystup)
{
    vystup.clear();
    const size_t length = radek.size();
    size_t i = 0;
    while (i < length) {
        for (; i < length && JeOddelovac(radek[i]); ++i) {
            const char c = radek[i];
            const bool hasNext = i + 1 < length;
            switch (c) {
            case '<': vystup.append("&lt;"); continue;
            case '>': vystup.append("&gt;"); continue;
            case '}':
                if (FStav == stavKomentar) {
                    vystup.push_back('}');
                    vystup.append(FStyl.KomentarKonec);
                    FStav = stavKod;
                    continue;
                }
                break;
            case '{':
                if (FStav == stavKod) {
                    vystup.append(FStyl.KomentarZacatek);
                    FStav = stavKomentar;
                }
                break;
            case '*':
                if (hasNext && radek[i + 1] == ')' && FStav == stavKomentar) {
                    vystup.append("*)");
                    vystup.append(FStyl.KomentarKonec);
                    FStav = stavKod;
                    ++i;
                    continue;
                }
                break;
            case '(':
                if (hasNext && radek[i + 1] == '*' && FStav == stavKod) {
                    vystup.append(FStyl.KomentarZacatek);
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
            vystup.push_back(c);
        }
        const size_t start = i;
        while (i < length && !JeOddelovac(radek[i]))
            ++i;
        if (i > start)
            ConvertWord(radek.substr(start, i - start), vystup);
    }
}

void TLineConverter::ConvertWord(std::string_view slovo, std::string& vystup)
{
    // Outside ordinary text no word is marked or switches the asm state.
    if (FStav != stavKod) {
        AppendText(vystup, slovo);
        return;
    }
    if (FVAsm && slovo == "end") {
        FVAsm = false;
        vystup.append(FStyl.AsmKonec);
    }
    if (!FVAsm && JeKlicoveSlovo(slovo)) {
        vystup.append(FStyl.KlicoveSlovoZacatek);
        vystup.append(slovo);
        vystup.append(FStyl.KlicoveSlovoKonec);
    } else {
        AppendText(vystup, slovo);
    }
    if (slovo == "asm") {
        FVAsm = true;
        vystup.append(FStyl.AsmZacatek);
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
    std::string vystup;
    while (source.ReadLine(radek)) {
        converter.ConvertLine(radek, vystup);
        target.WriteLine(vystup);
    }
    target.WriteLine(styl.TextKonec);
    target.WriteLine(styl.TeloKonec);
    target.WriteLine("</HTML>");
    target.Close();
    source.Close();
}
