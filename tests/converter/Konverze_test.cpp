/*
 * Tests the line converter, the reserved-word and separator tables, the HTML file naming and the
 * whole-file conversion. The line tests run one table of cases in both styles, writing the
 * expected markup as short marks that Expand turns into each style's tags. A random-text test
 * checks TLineConverter against TReference, which restates the rules one character at a time. One
 * converter per run of lines carries comment, string and asm state from line to line, so cases
 * list whole line sequences. File tests work in a fresh TTestFolder each, and check the exact page
 * text, the EInOutError messages, and that a failure leaves earlier files as they were.
 */
#include "Konverze.h"

#include "TextFile.h"

#include "../support/Child.h"
#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Expected lines name the style's markup by short marks, so that one table
// serves both styles: [c c] comment, [k k] reserved word, [a a] asm block.
std::string Expand(std::string text, const TStylZvyrazneni& styl)
{
    // Each mark is two characters, and a style's markup may be empty, as StylDelphi's asm markup
    // is, so a mark can expand to nothing.
    const std::pair<std::string_view, std::string_view> marks[] = {{"[c", styl.KomentarZacatek},
        {"c]", styl.KomentarKonec}, {"[k", styl.KlicoveSlovoZacatek}, {"k]", styl.KlicoveSlovoKonec},
        {"[a", styl.AsmZacatek}, {"a]", styl.AsmKonec}};
    // The search resumes after the inserted markup, so markup that happens to contain a mark is
    // not expanded again. For StylDelphi, "[kbegink]" becomes "<b>begin</b>": the "[k" pass
    // inserts "<b>" and the "k]" pass then inserts "</b>".
    for (const auto& [mark, markup] : marks)
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + markup.size()))
            text.replace(at, mark.size(), markup);
    return text;
}

// One converter serves all the lines, so a comment, string or asm block opened on one line is
// still open on the next, as the AcrossLines cases need.
Lines ConvertLines(const Lines& source, const TStylZvyrazneni& styl)
{
    TLineConverter converter(styl);
    Lines result;
    for (const auto& radek : source)
        result.emplace_back(converter.ConvertLine(radek));
    return result;
}

// One row of the line table: the source lines, the expected lines written with the marks that
// Expand resolves, and the name that labels the generated test.
struct LineCase {
    const char* name;
    Lines source;
    Lines expected;
};

// Words are runs of non-separators, so a tab, a high byte, '&', '_', '#', '$' or '"' stays inside
// its word and keeps it from matching a reserved word. Any '}' or '*)' ends any comment, so
// comments don't nest, and "(*)" opens and closes with its one star. A '(' or '*' at the end of a
// line sees no next character, so it pairs with nothing on the following line. Only a lowercase
// end in code closes asm, and each asm in code appends the asm start markup again.
const LineCase LineCases[] = {
    {"ReservedWords", {"begin end;"}, {"[kbegink] [kendk];"}},
    {"LessThanInCode", {"if a < b then"}, {"[kifk] a &lt; b [kthenk]"}},
    {"TabBelongsToTheWord", {"\tbegin", "  \tend"}, {"\tbegin", "  \tend"}},
    {"CaseMatters", {"Begin BEGIN begin"}, {"Begin BEGIN [kbegink]"}},
    {"WordsAroundSeparators", {"(begin)[end]@or.and"}, {"([kbegink])[[kendk]]@[kork].[kandk]"}},
    {"LongerOrShorterWords", {"begins beg begin1 _end end_ a#b"}, {"begins beg begin1 _end end_ a#b"}},
    {"HighBytesAreWordCharacters", {"\xe8" "begin \xe8 begin"}, {"\xe8" "begin \xe8 [kbegink]"}},
    {"BraceComment", {"{ a }"}, {"[c{ a }c]"}},
    {"ParenStarComment", {"(* a *)"}, {"[c(* a *)c]"}},
    {"BraceClosedByStarParen", {"{ a *) b }"}, {"[c{ a *)c] b }"}},
    {"ParenStarClosedByBrace", {"(* a } b *)"}, {"[c(* a }c] b *)"}},
    {"EmptyParenStarComment", {"(*)x"}, {"[c(*)c]x"}},
    {"CommentsDoNotNest", {"{ { begin } end }"}, {"[c{ { begin }c] [kendk] }"}},
    {"BraceCommentAcrossLines", {"x { begin", "", "end } y"}, {"x [c{ begin", "", "end }c] y"}},
    {"ParenStarCommentAcrossLines", {"(* one", "two *) begin"}, {"[c(* one", "two *)c] [kbegink]"}},
    {"ParenAtLineEndOpensNothing", {"x (", "* begin"}, {"x (", "* [kbegink]"}},
    {"StarAtLineEndClosesNothing", {"{ a *", ") b }"}, {"[c{ a *", ") b }c]"}},
    {"DirectiveIsAComment", {"{$I foo.inc} uses"}, {"[c{$I foo.inc}c] [kusesk]"}},
    {"DoubleSlashIsNoComment", {"// begin"}, {"// [kbegink]"}},
    {"QuoteInsideComment", {"{ don't } begin"}, {"[c{ don't }c] [kbegink]"}},
    {"BraceInsideString", {"s := '{ begin (* end';"}, {"s := '{ begin (* end';"}},
    {"GreaterInCommentAndString", {"{ a>b } 'c>d' (* < *)"}, {"[c{ a&gt;b }c] 'c&gt;d' [c(* &lt; *)c]"}},
    {"DoubledQuotes", {"s := 'it''s' + begin"}, {"s := 'it''s' + [kbegink]"}},
    {"OddQuotesCarryTheString", {"a := 'x", "begin' end"}, {"a := 'x", "begin' [kendk]"}},
    {"AmpersandInEveryState", {"'&lt;' & &begin { &amp; }"}, {"'&amp;lt;' &amp; &amp;begin [c{ &amp;amp; }c]"}},
    {"AsmBlockAcrossLines", {"asm", "  mov eax, 1 { end }", "  xor eax, eax", "end;"},
        {"[kasmk][a", "  mov eax, 1 [c{ end }c]", "  xor eax, eax", "a][kendk];"}},
    {"OtherCaseEndsNoAsm", {"asm", "END End", "end"}, {"[kasmk][a", "END End", "a][kendk]"}},
    {"AsmInsideAsm", {"asm asm end end"}, {"[kasmk][a asm[a a][kendk] [kendk]"}},
    {"AsmInStringOrComment", {"'asm' { asm } begin"}, {"'asm' [c{ asm }c] [kbegink]"}},
    {"EmptyAndBlankLines", {"", " ", "\t"}, {"", " ", "\t"}},
    {"DoubleQuotePasses", {"\"begin\""}, {"\"begin\""}},
};

// Each case runs once per style index, 0 and 1, which StylPodleIndexu maps to the two styles.
class LineTableTest : public testing::TestWithParam<std::tuple<LineCase, int>> {};

TEST_P(LineTableTest, ConvertsAsTheTableSays)
{
    const auto& [c, index] = GetParam();
    const TStylZvyrazneni& styl = StylPodleIndexu(index);
    // The expected lines are expanded with the same style the converter gets, so one row checks
    // both sets of tags.
    Lines expected;
    for (const auto& line : c.expected)
        expected.push_back(Expand(line, styl));
    EXPECT_EQ(ConvertLines(c.source, styl), expected);
}

INSTANTIATE_TEST_SUITE_P(Styles, LineTableTest, testing::Combine(testing::ValuesIn(LineCases), testing::Values(0, 1)),
    [](const testing::TestParamInfo<LineTableTest::ParamType>& param) {
        // Test names join the case name with a suffix for the style index, so each generated name
        // is unique.
        return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) == 0 ? "_TurboPascal" : "_Delphi");
    });

// Checks the tags themselves, which the table hides behind marks; the asm markup differs between
// the styles, and StylDelphi has none.
TEST(LineConverterTest, LiteralLinesOfBothStyles)
{
    EXPECT_EQ(ConvertLines({"begin end;", "if a < b then"}, StylDelphi),
        (Lines{"<b>begin</b> <b>end</b>;", "<b>if</b> a &lt; b <b>then</b>"}));
    EXPECT_EQ(ConvertLines({"asm xor ax, ax end"}, StylTurboPascal),
        Lines{R"(<font color="white">asm</font><font color="green"> xor ax, ax </font><font color="white">end</font>)"});
    EXPECT_EQ(ConvertLines({"asm xor ax, ax end"}, StylDelphi), Lines{"<b>asm</b> xor ax, ax <b>end</b>"});
    EXPECT_EQ(ConvertLines({"{ a }"}, StylDelphi), Lines{R"(<font color="gray"><i>{ a }</i></font>)"});
    EXPECT_EQ(ConvertLines({"(* a *)"}, StylTurboPascal), Lines{R"(<font color="gray">(* a *)</font>)"});
}

// Stav and VAsm expose the state kept between lines. The '}' closes the comment and the quote
// after it opens a string. On the next line the quote closes the string, so asm starts a block in
// code, and the following end ends it.
TEST(LineConverterTest, StateCarriesOverLines)
{
    TLineConverter converter(StylDelphi);
    converter.ConvertLine("{ open");
    EXPECT_EQ(converter.Stav(), stavKomentar);
    converter.ConvertLine("} 'open");
    EXPECT_EQ(converter.Stav(), stavRetezec);
    converter.ConvertLine("' asm");
    EXPECT_EQ(converter.Stav(), stavKod);
    EXPECT_TRUE(converter.VAsm());
    converter.ConvertLine("end");
    EXPECT_FALSE(converter.VAsm());
}

// The rules applied character by character, as plainly as they read, to
// check the converter's faster scan against.
class TReference {
public:
    // Keeps a reference to the style, so the style must outlive the object.
    explicit TReference(const TStylZvyrazneni& styl) : FStyl(styl) {}

    std::string Convert(const std::string& radek)
    {
        std::string vystup;
        size_t i = 0;
        // Each pass first handles a run of separators one at a time, then takes the word that
        // follows them as a whole.
        while (i < radek.size()) {
            while (i < radek.size() && JeOddelovac(radek[i])) {
                const char c = radek[i];
                // '\0' stands for no next character, so a '(' or '*' at the end of the line pairs
                // with nothing.
                const char n = i + 1 < radek.size() ? radek[i + 1] : '\0';
                // kopirovat says whether the character itself still goes out after any markup;
                // step is 2 only when '*)' is consumed as a pair.
                bool kopirovat = true;
                size_t step = 1;
                // '<' and '>' are escaped in every state, in comments and strings too.
                if (c == '<') {
                    vystup += "&lt;";
                    kopirovat = false;
                }
                if (c == '>') {
                    vystup += "&gt;";
                    kopirovat = false;
                }
                // Closing markup goes after the brace and opening markup before it, so the
                // delimiters sit inside the comment's tags.
                if (c == '}' && FStav == stavKomentar) {
                    vystup += std::string("}") + std::string(FStyl.KomentarKonec);
                    FStav = stavKod;
                    kopirovat = false;
                }
                if (c == '{' && FStav == stavKod) {
                    vystup += FStyl.KomentarZacatek;
                    FStav = stavKomentar;
                }
                // '*)' closes whichever comment is open; step 2 keeps the ')' from being read
                // again as a separator.
                if (c == '*' && n == ')' && FStav == stavKomentar) {
                    vystup += std::string("*)") + std::string(FStyl.KomentarKonec);
                    FStav = stavKod;
                    kopirovat = false;
                    step = 2;
                }
                // Only the '(' is written here. The '*' is read on the next step, now in comment
                // state, so in "(*)" that same star and the ')' after it close the comment at
                // once.
                if (c == '(' && n == '*' && FStav == stavKod) {
                    vystup += FStyl.KomentarZacatek;
                    FStav = stavKomentar;
                }
                // A quote outside comments toggles between code and string, so a doubled quote
                // leaves and re-enters the string, and the text reads as one string.
                if (c == '\'' && FStav != stavKomentar)
                    FStav = FStav == stavKod ? stavRetezec : stavKod;
                if (kopirovat)
                    vystup += c;
                i += step;
            }
            std::string slovo;
            while (i < radek.size() && !JeOddelovac(radek[i]))
                slovo += radek[i++];
            // An empty word means the line ended after separators; the loop condition then stops.
            if (slovo.empty())
                continue;
            // end closes asm before the keyword check, so this end falls outside the block and
            // gets keyword markup.
            if (slovo == "end" && FStav == stavKod && FVAsm) {
                FVAsm = false;
                vystup += FStyl.AsmKonec;
            }
            // '&' is escaped only in text written as it is; no reserved word contains '&', so the
            // keyword branch writes the word raw.
            std::string text;
            for (char c : slovo)
                text += c == '&' ? std::string("&amp;") : std::string(1, c);
            // Keywords are marked only in code outside asm; in comments, strings and asm they pass
            // as text.
            if (JeKlicoveSlovo(slovo) && FStav == stavKod && !FVAsm)
                vystup += std::string(FStyl.KlicoveSlovoZacatek) + slovo + std::string(FStyl.KlicoveSlovoKonec);
            else
                vystup += text;
            // The asm word is marked as a keyword first, because FVAsm is still false at that
            // check, and the block markup follows it. This also runs inside asm, so a second asm
            // appends the start markup again.
            if (slovo == "asm" && FStav == stavKod) {
                FVAsm = true;
                vystup += FStyl.AsmZacatek;
            }
        }
        return vystup;
    }

private:
    const TStylZvyrazneni& FStyl;
    // State carried between calls: code, comment or string.
    TStav FStav = stavKod;
    // Whether an asm block is open; asm in code sets it and a lowercase end in code clears it.
    bool FVAsm = false;
};

// The pieces hit every rule. One converter and one reference per style live for all 3000 lines, so
// state carried across lines is compared too.
TEST(LineConverterTest, MatchesTheRulesOnRandomText)
{
    const std::vector<std::string> pieces = {"begin", "end", "asm", "End", "xor", "if", "&", "&end", "x", "_a1",
        " ", "  ", "\t", "{", "}", "(*", "*)", "(", ")", "*", "'", "''", "<", ">", "=", ";", ".", "\xe8", "//",
        "\"", "#", "$"};
    // A fixed seed draws the same lines on each run, so a failure repeats.
    std::srand(20021212);
    for (int styleIndex : {0, 1}) {
        const TStylZvyrazneni& styl = StylPodleIndexu(styleIndex);
        TLineConverter converter(styl);
        TReference reference(styl);
        for (int line = 0; line < 3000; ++line) {
            std::string radek;
            // Zero to 23 pieces, zero giving an empty line.
            for (int count = std::rand() % 24; count > 0; --count)
                radek += pieces[static_cast<size_t>(std::rand()) % pieces.size()];
            // ASSERT stops at the first mismatch, since the carried state would make later lines
            // differ anyway; the message names the line and its text.
            ASSERT_EQ(converter.ConvertLine(radek), reference.Convert(radek)) << "line " << line << ": " << radek;
        }
    }
}

TEST(StyleTest, IndexChoosesTheStyle)
{
    EXPECT_EQ(&StylPodleIndexu(0), &StylTurboPascal);
    EXPECT_EQ(&StylPodleIndexu(1), &StylDelphi);
    // Any index other than 0 selects StylDelphi, -1 included.
    EXPECT_EQ(&StylPodleIndexu(-1), &StylDelphi);
    EXPECT_EQ(StylTurboPascal.TeloZacatek, R"(<BODY bgcolor="blue"><PRE>)");
    EXPECT_EQ(StylDelphi.TeloZacatek, R"(<BODY bgcolor="white"><PRE>)");
    // StylDelphi's asm markup is empty, so its asm blocks show only through the keyword tags.
    EXPECT_TRUE(StylDelphi.AsmZacatek.empty() && StylDelphi.AsmKonec.empty());
}

// The reserved words written out here, not taken from the unit, so that a
// misspelt or missing entry of its table shows.
const std::vector<std::string> ReservedWords = {"and", "array", "as", "asm", "begin", "case", "class", "const",
    "constructor", "destructor", "dispinterface", "div", "do", "downto", "else", "end", "except", "exports", "file",
    "finalization", "finally", "for", "function", "goto", "if", "implementation", "in", "inherited",
    "initialization", "inline", "interface", "is", "label", "library", "mod", "nil", "not", "object", "of", "on",
    "or", "out", "packed", "procedure", "program", "property", "raise", "record", "repeat", "resourcestring", "set",
    "shl", "shr", "string", "then", "threadvar", "to", "try", "type", "unit", "until", "uses", "var", "while",
    "with", "xor", "private", "protected", "public", "published", "automated"};

TEST(ReservedWordTest, TableOfSeventyOneLowerCaseWords)
{
    ASSERT_EQ(ReservedWords.size(), 71u);
    // KlicovaSlova is compared in order, not just as a set.
    EXPECT_EQ(std::vector<std::string>(KlicovaSlova.begin(), KlicovaSlova.end()), ReservedWords);
    for (const std::string& word : ReservedWords) {
        EXPECT_TRUE(JeKlicoveSlovo(word)) << word;
        std::string upper(word);
        // Every word starts with a lowercase ASCII letter, so subtracting 32 gives its capital,
        // which must not match.
        upper[0] = static_cast<char>(upper[0] - 32);
        EXPECT_FALSE(JeKlicoveSlovo(upper)) << upper;
        // A word with a trailing "s" is never reserved, so words that begin with a reserved word
        // stay plain.
        EXPECT_FALSE(JeKlicoveSlovo(word + "s")) << word;
        // Dropping the last letter gives a reserved word only where the list has one: "asm" gives
        // "as", which is reserved, while "in" gives "i", which isn't.
        const std::string shorter = word.substr(0, word.size() - 1);
        const bool shorterReserved = std::find(ReservedWords.begin(), ReservedWords.end(), shorter) != ReservedWords.end();
        EXPECT_EQ(JeKlicoveSlovo(shorter), shorterReserved) << word;
    }
    // The empty word and words longer than any entry are not reserved.
    EXPECT_FALSE(JeKlicoveSlovo(""));
    EXPECT_FALSE(JeKlicoveSlovo("integer"));
    EXPECT_FALSE(JeKlicoveSlovo("abcdefghijklmnopqrstuvwxyz"));
}

TEST(SeparatorTest, ExactlyTheTwentySeparators)
{
    const std::string_view separators = " '()*+,-./:;<=>@[]{}";
    int count = 0;
    // All 256 byte values are tried, so a high byte or control byte taken for a separator would
    // show.
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        const bool expected = separators.find(c) != std::string_view::npos;
        EXPECT_EQ(JeOddelovac(c), expected) << code;
        count += JeOddelovac(c) ? 1 : 0;
    }
    EXPECT_EQ(count, 20);
}

struct NameCase {
    const char* name;
    const char* source;
    const char* target;
};

class HtmlFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(HtmlFileNameTest, ReplacesOrAppendsTheExtension)
{
    EXPECT_EQ(HtmlFileName(GetParam().source), GetParam().target);
}

// Only a dot after the last '/' starts the extension, and only the last such dot. Backslash and
// colon are ordinary characters, so "a.b\\c" becomes "a.html". A name with no such dot, even an
// empty one, gets ".html" appended.
INSTANTIATE_TEST_SUITE_P(Table, HtmlFileNameTest,
    testing::Values(NameCase{"ExtensionReplaced", "/home/u/unit.pas", "/home/u/unit.html"},
        NameCase{"NoExtensionAppends", "unit", "unit.html"},
        NameCase{"DotInFolderOnly", "a.b/unit", "a.b/unit.html"},
        NameCase{"DottedFolderAndNoExtension", "src/v1.2/unit", "src/v1.2/unit.html"},
        NameCase{"DottedFolderAndExtension", "src/v1.2/unit.pas", "src/v1.2/unit.html"},
        NameCase{"LastExtensionOnly", "x.tar.gz", "x.tar.html"}, NameCase{"HtmlStaysHtml", "page.html", "page.html"},
        NameCase{"HiddenFileIsAllExtension", "dir/.hidden", "dir/.html"}, NameCase{"TrailingDot", "ends.", "ends.html"},
        NameCase{"BackslashIsNoFolder", "a.b\\c", "a.html"}, NameCase{"ColonIsNoFolder", "x.y:z", "x.html"},
        NameCase{"EmptyPath", "", ".html"}),
    [](const testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

// A folder of its own for the files of one test.
class ConvertFileTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (FFolder / name).string(); }
    // Checks existence only, through access with F_OK.
    static bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

    // The test fails if the conversion succeeds or throws an EInOutError with another message;
    // other exception types escape to the test framework.
    void ExpectError(const std::string& source, const std::string& target, const std::string& message)
    {
        try {
            ConvertFile(source, target, StylDelphi);
            ADD_FAILURE() << "converted " << source << " into " << target;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }

    TTestFolder FFolder{"quillmar_test_"};
};

// The page for an empty source: head, body with the style's background, the opening font line,
// then the closing font at once, all with CRLF line ends.
const char* const EmptyPageDelphi = "<HTML>\r\n<HEAD></HEAD><BODY bgcolor=\"white\"><PRE>\r\n<font color=\"black\">\r\n"
                                    "</font>\r\n</PRE></BODY>\r\n</HTML>\r\n";
const char* const EmptyPageTurboPascal = "<HTML>\r\n<HEAD></HEAD><BODY bgcolor=\"blue\"><PRE>\r\n"
                                         "<font color=\"yellow\">\r\n</font>\r\n</PRE></BODY>\r\n</HTML>\r\n";

TEST_F(ConvertFileTest, EmptySourceGivesTheSixLines)
{
    WriteFile(Path("empty.pas"), "");
    ConvertFile(Path("empty.pas"), Path("d.html"), StylDelphi);
    EXPECT_EQ(ReadFile(Path("d.html")), EmptyPageDelphi);
    ConvertFile(Path("empty.pas"), Path("t.html"), StylTurboPascal);
    EXPECT_EQ(ReadFile(Path("t.html")), EmptyPageTurboPascal);
}

TEST_F(ConvertFileTest, LinesBetweenHeadAndTail)
{
    // A CRLF ends a line but a lone CR is dropped, so "x := 1;\rend." comes out as one line with
    // end marked; the last line gets a CRLF even though the source has no line end there.
    WriteFile(Path("u.pas"), "begin\r\nx := 1;\rend.");
    ConvertFile(Path("u.pas"), Path("u.html"), StylDelphi);
    EXPECT_EQ(ReadFile(Path("u.html")), "<HTML>\r\n<HEAD></HEAD><BODY bgcolor=\"white\"><PRE>\r\n<font color=\"black\">\r\n"
                                   "<b>begin</b>\r\nx := 1;<b>end</b>.\r\n"
                                   "</font>\r\n</PRE></BODY>\r\n</HTML>\r\n");
}

TEST_F(ConvertFileTest, CtrlZEndsTheInput)
{
    // Everything from the Ctrl-Z byte on is ignored, the rest of its line and all later lines, so
    // "end" is kept and "; { never }" is not.
    WriteFile(Path("z.pas"), std::string("begin\nend\x1a; { never }\nmore\n"));
    ConvertFile(Path("z.pas"), Path("z.html"), StylDelphi);
    EXPECT_EQ(ReadFile(Path("z.html")), "<HTML>\r\n<HEAD></HEAD><BODY bgcolor=\"white\"><PRE>\r\n<font color=\"black\">\r\n"
                                   "<b>begin</b>\r\n<b>end</b>\r\n"
                                   "</font>\r\n</PRE></BODY>\r\n</HTML>\r\n");
    // A Ctrl-Z at the very start gives the empty page.
    WriteFile(Path("z2.pas"), std::string("\x1a" "begin\n"));
    ConvertFile(Path("z2.pas"), Path("z2.html"), StylDelphi);
    EXPECT_EQ(ReadFile(Path("z2.html")), EmptyPageDelphi);
}

TEST_F(ConvertFileTest, BytesPassUnchanged)
{
    std::string source;
    // None of these bytes is a separator, '<', '>' or '&', so they pass verbatim as one line of
    // the page.
    for (int code = 128; code < 256; ++code)
        source.push_back(static_cast<char>(code));
    // The explicit length keeps the NUL, which would otherwise end the literal.
    source += std::string("\0\x01\t\x7f", 4);
    WriteFile(Path("b.pas"), source);
    ConvertFile(Path("b.pas"), Path("b.html"), StylTurboPascal);
    const std::string page = ReadFile(Path("b.html"));
    EXPECT_NE(page.find("\r\n" + source + "\r\n</font>"), std::string::npos);
}

TEST_F(ConvertFileTest, ExistingTargetIsEmptiedFirst)
{
    WriteFile(Path("empty.pas"), "");
    // The old content is longer than the page, so any leftover after the new page would show.
    WriteFile(Path("old.html"), std::string(10000, 'x'));
    ConvertFile(Path("empty.pas"), Path("old.html"), StylDelphi);
    EXPECT_EQ(ReadFile(Path("old.html")), EmptyPageDelphi);
}

TEST_F(ConvertFileTest, MissingSourceCreatesNothing)
{
    // No target is created when the source can't be opened, including when its folder is missing.
    ExpectError(Path("missing.pas"), Path("missing.html"), "File not found");
    EXPECT_FALSE(Exists(Path("missing.html")));
    ExpectError(Path("no/such/folder.pas"), Path("x.html"), "File not found");
    EXPECT_FALSE(Exists(Path("x.html")));
}

TEST_F(ConvertFileTest, FolderAsSourceIsRefused)
{
    ExpectError(FFolder.Path().string(), Path("x.html"), "File access denied");
    EXPECT_FALSE(Exists(Path("x.html")));
}

// Root may write any file, so the conversion runs as an ordinary user.
TEST_F(ConvertFileTest, ReadOnlyTargetIsRefusedAndKept)
{
    WriteFile(Path("u.pas"), "begin\n");
    WriteFile(Path("readonly.html"), "keep");
    ::chmod(FFolder.Path().c_str(), 0755);
    ::chmod(Path("u.pas").c_str(), 0644);
    ::chmod(Path("readonly.html").c_str(), 0444);
    // Dropping to an ordinary user can't be undone, so it happens in a child process and only the
    // outcome string comes back. The folder is 0755 and the source 0644, so that user can still
    // reach and read them; only the target is read-only.
    const std::string outcome = RunInChild([&] {
        if (!BecomeNobody())
            return std::string("cannot become an ordinary user");
        try {
            ConvertFile(Path("u.pas"), Path("readonly.html"), StylDelphi);
            return std::string("converted");
        } catch (const EInOutError& e) {
            return e.Message();
        }
    });
    EXPECT_EQ(outcome, "File access denied");
    EXPECT_EQ(ReadFile(Path("readonly.html")), "keep");
}

TEST_F(ConvertFileTest, TargetFailures)
{
    WriteFile(Path("u.pas"), "begin\n");
    ::mkdir(Path("folder.html").c_str(), 0755);
    // A folder named as target is refused, and a target in a missing folder is not found.
    ExpectError(Path("u.pas"), Path("folder.html"), "File access denied");
    ExpectError(Path("u.pas"), Path("nowhere/u.html"), "File not found");
    // /dev/full opens, but each write to it fails with no space left, which comes back as "Disk
    // full".
    ExpectError(Path("u.pas"), "/dev/full", "Disk full");
}

// A write that fails part-way (here at a file-size limit, as on a full disk)
// leaves the older page of that name as it was, and nothing beside it.
TEST_F(ConvertFileTest, FailedWriteKeepsTheOldTarget)
{
    // About a megabyte of source gives a page far beyond the 64 KiB limit set in the child.
    std::string source;
    while (source.size() < 1000000)
        source += "begin { a comment } x := 'text'; end;\n";
    WriteFile(Path("big.pas"), source);
    const std::string oldPage = "<HTML>the older page</HTML>\r\n";
    WriteFile(Path("big.html"), oldPage);
    const std::string outcome = RunInChild([&] {
        const rlimit limit{64 * 1024, 64 * 1024};
        // Ignoring SIGXFSZ makes an over-limit write fail with EFBIG instead of raising a signal
        // that kills the child; the limit holds only in the child.
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("cannot limit the file size");
        try {
            ConvertFile(Path("big.pas"), Path("big.html"), StylDelphi);
            return std::string("converted");
        } catch (const EInOutError& e) {
            // The child returns the error code, not the message, so the test can check that it is
            // EFBIG.
            return "EInOutError " + std::to_string(e.ErrorCode);
        }
    });
    EXPECT_EQ(outcome, "EInOutError " + std::to_string(EFBIG));
    const std::string page = ReadFile(Path("big.html"));
    // Comparing with == keeps the failure report to the size rather than the whole page.
    EXPECT_TRUE(page == oldPage) << "the target holds " << page.size() << " bytes";
    std::vector<std::string> left;
    // Only the two files may remain: nothing written during the failed conversion is left beside
    // them.
    for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"big.html", "big.pas"}));
}

TEST_F(ConvertFileTest, ReplacedTargetKeepsItsPermissionsAndLinks)
{
    WriteFile(Path("empty.pas"), "");
    WriteFile(Path("page.html"), "old");
    ::chmod(Path("page.html").c_str(), 0640);
    ::symlink(Path("page.html").c_str(), Path("link.html").c_str());
    // The target is named through a symbolic link. The page goes into the file the link points to,
    // the link stays a link, and the file keeps mode 0640.
    ConvertFile(Path("empty.pas"), Path("link.html"), StylDelphi);
    EXPECT_EQ(ReadFile(Path("page.html")), EmptyPageDelphi);
    struct stat status {};
    ASSERT_EQ(::lstat(Path("link.html").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat(Path("page.html").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Creating the target would empty the source: every name of the source itself
// is refused before anything is written.
TEST_F(ConvertFileTest, TargetThatIsTheSourceIsRefused)
{
    const std::string source = Path("page.html");
    const std::string text = "begin { the source } end.\n";
    WriteFile(source, text);
    ::link(source.c_str(), Path("hard.html").c_str());
    ::symlink(source.c_str(), Path("soft.html").c_str());
    // HtmlFileName of a .html source is the source itself; the other names reach the same file
    // through the plain path, a hard link, a symbolic link and a "/./" path.
    for (const std::string& target :
        {HtmlFileName(source), source, Path("hard.html"), Path("soft.html"), FFolder.Path().string() + "/./page.html"}) {
        ExpectError(source, target, "File access denied");
        // The source must read the same after each refusal.
        EXPECT_EQ(ReadFile(source), text) << target;
    }
}

} // namespace
