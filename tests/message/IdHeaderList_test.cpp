/*
 * Tests TIdHeaderList, a string list of message header lines: reading a line's name and value,
 * finding a header by name, reading a value together with its continuation lines, and writing a
 * value so it replaces the first line of that name and is folded into lines. The folding helpers
 * it relies on, InsertLineBreaks, BreakLongHeaderLine, FoldLineBreaks and PutFolded, are checked
 * on their own. ListOf fills a list with plain Add and LinesOf copies the lines back out for
 * comparison. Folding cuts near FoldColumn, 78 by default, and keeps each line within 998 octets.
 */
#include "IdHeaderList.h"
#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Uses Add, which stores each line as given with no folding, so the list holds exactly these
// lines.
TIdHeaderList ListOf(const Lines& lines)
{
    TIdHeaderList list;
    for (const auto& line : lines)
        list.Add(line);
    return list;
}

Lines LinesOf(const TStringList& list)
{
    return Lines(list.begin(), list.end());
}

// Repeat("word ", 3) is "word word word ", trailing blank included; the expected lines show that
// blank does not survive writing.
std::string Repeat(std::string_view text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// ---- names and values ----------------------------------------------------

TEST(HeaderListTest, DefaultsOfANewList)
{
    // A new list separates name and value with ": ", upper-cases names, joins continuation lines,
    // folds on write at column 78 and holds no lines.
    const TIdHeaderList list;
    EXPECT_EQ(list.NameSeparator, ": ");
    EXPECT_FALSE(list.ExactNameCase);
    EXPECT_TRUE(list.JoinContinuations);
    EXPECT_TRUE(list.FoldOnWrite);
    EXPECT_EQ(list.FoldColumn, 78);
    EXPECT_EQ(list.Count(), 0);
}

TEST(HeaderListTest, LineNamesAndValues)
{
    struct Case {
        std::string line;
        std::string name;
        std::string exactName;
        std::string value;
    };
    // The name is the text before the first colon, blanks kept and upper-cased unless
    // ExactNameCase is set; the value is what follows, trimmed of blanks and tabs, so a later
    // colon stays in it.
    const std::vector<Case> cases = {
        {"Subject: Hello", "SUBJECT", "Subject", "Hello"},
        {"Subject : x", "SUBJECT ", "Subject ", "x"},
        {" X-Tag: y", " X-TAG", " X-Tag", "y"},
        {"To:a", "TO", "To", "a"},
        {"X-Empty:", "X-EMPTY", "X-Empty", ""},
        {"X-Blank:   \t ", "X-BLANK", "X-Blank", ""},
        {"Ratio: 1:2", "RATIO", "Ratio", "1:2"},
        {":lone", "", "", "lone"},
        // Without a colon the name is empty and the first character is dropped.
        {"no colon", "", "", "o colon"},
        {"", "", "", ""},
        {"\xC8" "esk\xE9: hl\xE1\x9A" "en\xED", "\xC8" "ESK\xE9", "\xC8" "esk\xE9", "hl\xE1\x9A" "en\xED"},
    };
    // Each line is read twice, once with the upper-cased name and once with ExactNameCase.
    for (const auto& c : cases) {
        TIdHeaderList list = ListOf({c.line});
        EXPECT_EQ(list.LineName(0), c.name) << c.line;
        EXPECT_EQ(list.LineValue(0), c.value) << c.line;
        list.ExactNameCase = true;
        EXPECT_EQ(list.LineName(0), c.exactName) << c.line;
    }
}

TEST(HeaderListTest, IndexOutsideTheList)
{
    const TIdHeaderList list = ListOf({"Subject: a"});
    // LineValue returns empty text for an index outside the list, while LineName throws EListError
    // naming the index.
    EXPECT_EQ(list.LineValue(-1), "");
    EXPECT_EQ(list.LineValue(1), "");
    try {
        list.LineName(5);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
}

TEST(HeaderListTest, FindsHeadersIgnoringCase)
{
    // IndexOfHeader matches names in any case and returns the first match; a name keeps its
    // blanks, so "Subject" misses "Subject : x" and only "Subject " finds it.
    const TIdHeaderList list = ListOf({"Subject : x", "no colon", "Received: 1", "\tReceived: folded",
        "RECEIVED: 2", "Content-Type: text/plain", "\xC8" "esk\xE9: a"});
    struct Case {
        std::string name;
        int index;
    };
    const std::vector<Case> cases = {{"Subject", -1}, {"Subject ", 0}, {"received", 2}, {"RECEIVED", 2},
        {"content-type", 5}, {"Content-Type", 5}, {"\xE8" "ESK\xC9", 6}, {"no colon", -1}, {"Missing", -1},
        // A line without a colon carries the empty name.
        {"", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(list.IndexOfHeader(c.name), c.index) << c.name;

    // A copy runs the same table with ExactNameCase set, and every index stays the same.
    TIdHeaderList exact = list;
    exact.ExactNameCase = true;
    for (const auto& c : cases)
        EXPECT_EQ(exact.IndexOfHeader(c.name), c.index) << c.name;
}

TEST(HeaderListTest, ReadsValuesWithContinuationLines)
{
    struct Case {
        Lines lines;
        std::string name;
        std::string value;
    };
    // A value continues over following lines that start with a blank or tab; each piece is trimmed
    // and joined with one blank, blank-only lines add nothing, blanks inside a piece stay, and an
    // empty line or a new header ends the value. Only the first header of a name is read.
    const std::vector<Case> cases = {
        {{"Subject: Hello", " big", "\tworld"}, "Subject", "Hello big world"},
        {{"Subject: Hello", " world"}, "subject", "Hello world"},
        {{"Subject: Hello", " world"}, "SUBJECT", "Hello world"},
        {{"Subject: a", "", " b"}, "Subject", "a"},
        {{"Subject: a", "From: x", " b"}, "Subject", "a"},
        {{"Subject:", "   ", "  two  ", "\t", " three"}, "Subject", "two three"},
        {{"Subject: one  ", "  \t  two  words \t"}, "Subject", "one two  words"},
        {{"X-A: 1", "Received: 1", "Received: 2"}, "Received", "1"},
        {{"X-A: 1"}, "Missing", ""},
    };
    for (const auto& c : cases) {
        const TIdHeaderList list = ListOf(c.lines);
        EXPECT_EQ(list.HeaderValue(c.name), c.value) << c.lines[0];
    }

    // With JoinContinuations off only the header's own line is read.
    TIdHeaderList unjoined = ListOf({"Subject: Hello", " world"});
    unjoined.JoinContinuations = false;
    EXPECT_EQ(unjoined.HeaderValue("Subject"), "Hello");
}

TEST(HeaderListTest, BaseOperationsKeepLinesAsAdded)
{
    // Add and Insert neither fold nor change lines; Text ends every line, the last included, with
    // CRLF.
    const std::string longLine = "Subject: " + Repeat("word ", 40);
    TIdHeaderList list;
    list.Add(longLine);
    list.Insert(0, "x-lower:  spaced  ");
    EXPECT_EQ(LinesOf(list), (Lines{"x-lower:  spaced  ", longLine}));
    EXPECT_EQ(list.Text(), "x-lower:  spaced  \r\n" + longLine + "\r\n");
}

// ---- writing values ------------------------------------------------------

struct WriteCase {
    const char* what;
    Lines before;
    std::string name;
    std::string value;
    Lines after;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.what;
}

class HeaderWriteTest : public testing::TestWithParam<WriteCase> {};

// Setting a value rewrites only the first header with that name, together with its continuation
// lines.
TEST_P(HeaderWriteTest, ChangesOnlyTheFirstLineWithTheName)
{
    const WriteCase& c = GetParam();
    TIdHeaderList list = ListOf(c.before);
    list.HeaderValue(c.name, c.value);
    EXPECT_EQ(LinesOf(list), c.after);
}

// An empty value deletes the header with its continuation lines, or does nothing if the name is
// absent; an absent name is appended after every line, even an empty one; the name is written as
// the caller spells it; a long value is folded where the old header stood.
INSTANTIATE_TEST_SUITE_P(Writes, HeaderWriteTest,
    testing::Values(WriteCase{"into an empty list", {}, "Subject", "Hello", {"Subject: Hello"}},
        WriteCase{"empty value removes", {"Subject: Hello"}, "Subject", "", {}},
        WriteCase{"empty value under an absent name", {"From: a"}, "Subject", "", {"From: a"}},
        WriteCase{"absent name appends", {"From: a", ""}, "Subject", "b", {"From: a", "", "Subject: b"}},
        WriteCase{"first of two", {"Received: 1", "Received: 2"}, "Received", "3", {"Received: 3", "Received: 2"}},
        WriteCase{"name as the caller writes it", {"X: 1", "SUBJECT: old", "Y: 2"}, "Subject", "new",
            {"X: 1", "Subject: new", "Y: 2"}},
        WriteCase{"continuation lines replaced", {"Subject: a", " b", "\tc", "To: d"}, "Subject", "e",
            {"Subject: e", "To: d"}},
        WriteCase{"removal takes the continuation lines", {"Subject: a", " b", "\tc", "To: d"}, "Subject", "",
            {"To: d"}},
        WriteCase{"an empty line ends the continuation", {"Subject: a", "", " b"}, "Subject", "",
            {"", " b"}},
        WriteCase{"folded value in place", {"From: a", "Subject: x", " y", "To: b"}, "Subject",
            Repeat("word ", 20), {"From: a", "Subject:" + Repeat(" word", 13), Repeat(" word", 7), "To: b"}}),
    NameByPrintTo());

TEST(HeaderListTest, WritingWithoutFolding)
{
    TIdHeaderList list = ListOf({"Subject: a", " b", "To: c"});
    // Without folding the whole value goes on one line, yet the old continuation line " b" stays,
    // and removal leaves it too.
    list.FoldOnWrite = false;
    const std::string value = Repeat("word ", 30);
    list.HeaderValue("Subject", value);
    EXPECT_EQ(LinesOf(list), (Lines{"Subject: " + value, " b", "To: c"}));
    list.HeaderValue("Subject", "");
    EXPECT_EQ(LinesOf(list), (Lines{" b", "To: c"}));
}

TEST(HeaderListTest, OwnSeparator)
{
    TIdHeaderList list;
    // With "=" the name ends at the separator, and lookups still ignore case.
    list.NameSeparator = "=";
    list.HeaderValue("key", "value");
    EXPECT_EQ(LinesOf(list), (Lines{"key=value"}));
    EXPECT_EQ(list.LineName(0), "KEY");
    EXPECT_EQ(list.HeaderValue("KEY"), "value");

    // A separator is looked for in the upper-cased line.
    TIdHeaderList lettered = ListOf({"keyxvalue"});
    // The line holds no blank, yet "X " splits it after "key" because the upper-cased line has an
    // X there; with exact case no split is found and the name is empty.
    lettered.NameSeparator = "X ";
    EXPECT_EQ(lettered.LineName(0), "KEY");
    EXPECT_EQ(lettered.IndexOfHeader("key"), 0);
    EXPECT_EQ(lettered.LineValue(0), "value");
    lettered.ExactNameCase = true;
    EXPECT_EQ(lettered.LineName(0), "");
    EXPECT_EQ(lettered.IndexOfHeader("key"), -1);
}

TEST(HeaderListTest, DeleteContinuationLines)
{
    // DeleteContinuationLines(i) removes the lines after i that start with a blank or tab,
    // stopping at any other line; an empty line ends the run, and at the last index nothing
    // follows, so nothing goes.
    TIdHeaderList list = ListOf({"A: 1", " 2", "\t3", "B: 4", " 5", "", " 6"});
    list.DeleteContinuationLines(0);
    EXPECT_EQ(LinesOf(list), (Lines{"A: 1", "B: 4", " 5", "", " 6"}));
    list.DeleteContinuationLines(1);
    EXPECT_EQ(LinesOf(list), (Lines{"A: 1", "B: 4", "", " 6"}));
    list.DeleteContinuationLines(3);
    EXPECT_EQ(list.Count(), 4);
}

TEST(HeaderListTest, PutFoldedInTheMiddle)
{
    TIdHeaderList list = ListOf({"A: 1", "B: 2", "C: 3"});
    // PutFolded replaces the line at index 1 with the folded header, here two lines, and leaves
    // its neighbours in place.
    list.PutFolded("B: " + Repeat("word ", 20), 1);
    EXPECT_EQ(LinesOf(list), (Lines{"A: 1", "B:" + Repeat(" word", 15), Repeat(" word", 5), "C: 3"}));
}

// ---- folding -------------------------------------------------------------

struct FoldCase {
    const char* what;
    std::string name;
    std::string value;
    Lines lines;
};

void PrintTo(const FoldCase& c, std::ostream* os)
{
    *os << c.what;
}

class HeaderFoldTest : public testing::TestWithParam<FoldCase> {};

TEST_P(HeaderFoldTest, WritesFoldedLines)
{
    const FoldCase& c = GetParam();
    TIdHeaderList list;
    list.HeaderValue(c.name, c.value);
    EXPECT_EQ(LinesOf(list), c.lines);
    // A value of single-blank-separated words that fits a line reads back
    // unchanged.
    const bool plain = std::all_of(c.value.begin(), c.value.end(), [](char ch) { return ch >= ' '; })
        && c.value.find("  ") == std::string::npos && c.value.size() < MaxMessageLineLength;
    // The read-back check holds only for values without control characters or double blanks and
    // shorter than MaxMessageLineLength, since folding and joining change those.
    if (plain) {
        EXPECT_EQ(list.HeaderValue(c.name), Trim(c.value));
    }
}

// Fourteen six-letter names, "aaaaaa" to "nnnnnn", joined by ", ": 110 characters.
const std::string Names14 = [] {
    std::string names;
    for (char c = 'a'; c < 'a' + 14; ++c)
        names += (names.empty() ? "" : ", ") + std::string(6, c);
    return names;
}();

// 92 characters including both quotes, with blanks inside, longer than the fold column.
const std::string Quoted90 = "\"" + Repeat("quoted text ", 7) + "123456\"";

// Thirty words fold 13, 15 and 2 per line; the first line is "Subject:" plus 13 words, 73
// characters, and the blank before each cut begins the next line. For the names, "To: " plus 71
// characters ends after the ninth name's comma, and substr(72) skips the blank that starts the
// second line. A word longer than the column or a quoted run stands on its own line. At 81
// characters the only earlier blank is after the colon, so the value moves whole to the next line.
INSTANTIATE_TEST_SUITE_P(Folding, HeaderFoldTest,
    testing::Values(FoldCase{"short value", "Subject", "Hello", {"Subject: Hello"}},
        FoldCase{"thirty words", "Subject", Repeat("word ", 30),
            {"Subject:" + Repeat(" word", 13), Repeat(" word", 15), " word word"}},
        FoldCase{"fourteen names", "To", Names14,
            {"To: " + Names14.substr(0, 71), " " + Names14.substr(72)}},
        FoldCase{"long word", "X-Long", std::string(100, 'a') + " b c",
            {"X-Long:", " " + std::string(100, 'a'), " b c"}},
        FoldCase{"quoted text", "X-Q", Quoted90 + " tail", {"X-Q:", " " + Quoted90, " tail"}},
        FoldCase{"unclosed quote", "X-Q", "\"" + Repeat("open quote ", 12),
            {"X-Q: \"" + Repeat("open quote ", 11) + "open quote"}},
        FoldCase{"79 characters", "Subject", std::string(68, 'x') + " y",
            {"Subject: " + std::string(68, 'x') + " y"}},
        FoldCase{"80 characters", "Subject", std::string(69, 'x') + " y",
            {"Subject: " + std::string(69, 'x') + " y"}},
        FoldCase{"81 characters", "Subject", std::string(69, 'x') + " yz",
            {"Subject:", " " + std::string(69, 'x') + " yz"}},
        FoldCase{"existing break", "Subject", "aaa\r\n bbb ccc", {"Subject: aaa", " bbb ccc"}},
        // The last candidate is the TAB at column 78; the TAB after it is
        // skipped and begins the next line.
        FoldCase{"break characters after the cut", "Cc", std::string(72, 'x') + ",\t\tnext",
            {"Cc: " + std::string(72, 'x') + ",", " \tnext"}},
        // The comma at column 78 is the cut, and the break of the value right
        // after it begins the next line: no second break beside it, which
        // would leave an empty line and end the header block there.
        FoldCase{"existing break right after the cut", "Subject", "Re: " + std::string(64, 'b') + ",\r\n continued",
            {"Subject: Re: " + std::string(64, 'b') + ",", " continued"}},
        FoldCase{"existing break right after a blank at the cut", "Subject",
            "Re: " + std::string(64, 'b') + " \r\n\tcontinued", {"Subject: Re: " + std::string(64, 'b'), " continued"}},
        // A piece of blanks and control characters trims to nothing; it would
        // end the header block as an empty line.
        FoldCase{"control characters after the cut", "Subject", std::string(68, 'x') + ", \x04\x05",
            {"Subject: " + std::string(68, 'x') + ","}},
        // No line holds more than 998 octets: a word longer than that is cut
        // at the limit.
        FoldCase{"word longer than a line may be", "X-Long", std::string(1200, 'a'),
            {"X-Long:", " " + std::string(997, 'a'), " " + std::string(203, 'a')}}),
    NameByPrintTo());

// Quoted text is never cut at column 78, but a line of it that would pass
// 998 octets is cut before a blank, which the value keeps.
TEST(HeaderFoldTest, LongQuotedTextIsCutBeforeABlankAtTheLineLimit)
{
    // The quoted text is 1205 characters; it splits into two lines, the first filled to just under
    // 998, and the value reads back whole.
    const std::string quoted = "\"" + Repeat("quoted text ", 100) + "end\"";
    TIdHeaderList list;
    list.HeaderValue("X-Q", quoted);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_LE(list[0].size(), 998u);
    EXPECT_GT(list[0].size(), 990u);
    EXPECT_EQ(list[1].front(), ' ');
    EXPECT_EQ(list.HeaderValue("X-Q"), quoted);
}

TEST(HeaderFoldTest, BreakLongHeaderLine)
{
    // Only lines over 998 octets are broken: "X: " plus 995 letters is exactly 998 and stays, and
    // with " b" after it the cut falls at that blank. The last line has no later blank, so it is
    // cut at 998: two blanks and 996 letters, then a blank and the other 4.
    EXPECT_EQ(LinesOf(BreakLongHeaderLine("short line")), (Lines{"short line"}));
    const std::string longest = "X: " + std::string(995, 'a');
    EXPECT_EQ(LinesOf(BreakLongHeaderLine(longest)), (Lines{longest}));
    EXPECT_EQ(LinesOf(BreakLongHeaderLine(longest + " b")), (Lines{longest, " b"}));
    // The blank at the start of a continuation line leaves no text before it.
    EXPECT_EQ(LinesOf(BreakLongHeaderLine("  " + std::string(1000, 'a'))),
        (Lines{"  " + std::string(996, 'a'), " " + std::string(4, 'a')}));
}

TEST(HeaderFoldTest, FoldColumnOfTheList)
{
    TIdHeaderList list;
    list.FoldColumn = 20;
    list.HeaderValue("Subject", "one two three four five six seven eight");
    // With FoldColumn 20 the lines are 16, 20 and 12 characters long.
    EXPECT_EQ(LinesOf(list), (Lines{"Subject: one two", " three four five six", " seven eight"}));
}

TEST(HeaderFoldTest, FoldToLines)
{
    const TIdHeaderList list;
    // FoldToLines splits at CRLF: a final CRLF adds no empty line, an inner empty line is kept,
    // and empty text gives no lines.
    EXPECT_EQ(LinesOf(list.FoldToLines("Subject: Hello")), (Lines{"Subject: Hello"}));
    EXPECT_EQ(LinesOf(list.FoldToLines("a\r\n")), (Lines{"a"}));
    EXPECT_EQ(LinesOf(list.FoldToLines("a\r\n\r\nb")), (Lines{"a", "", "b"}));
    EXPECT_EQ(LinesOf(list.FoldToLines("")), Lines{});
}

TEST(InsertLineBreaksTest, Table)
{
    struct Case {
        std::string text;
        std::string breakString;
        std::string breakChars;
        int column;
        std::string result;
    };
    // "aaa bbb ccc" at column 5 cuts at each blank, which stays at the end of its line before the
    // break string. When no break character falls within the column the next one after it is used,
    // and a quoted run is never cut inside.
    const std::vector<Case> cases = {
        {"", "\r\n ", " ", 5, ""},
        {"abc", "\r\n ", " ", 5, "abc"},
        {"aaa bbb ccc", "|", " ", 5, "aaa |bbb |ccc"},
        // The first character of a line is never a cut point.
        {" aaaaaaaa", "|", " ", 3, " aaaaaaaa"},
        // Break characters after the cut begin the next line.
        {"aaa,,,bbbbbbb", "|", ",", 4, "aaa,|,,bbbbbbb"},
        // With a single character left no break is added.
        {"aaaa b", "|", " ", 4, "aaaa b"},
        {"aaaa bc", "|", " ", 4, "aaaa |bc"},
        {"\"a b c d\" e", "|", " ", 3, "\"a b c d\" e"},
        {"\"a b c d\" ef", "|", " ", 3, "\"a b c d\" |ef"},
        // A break string already in the text (in any case) restarts the count.
        {"aa<br>bb cc dd", "<BR>", " ", 6, "aa<br>bb cc <BR>dd"},
        {"a\"<br>\"bbbbbbb cc", "<BR>", " ", 6, "a\"<br>\"bbbbbbb <BR>cc"},
        // A break string among the characters after a cut stands for the break.
        {"aaa,\r\n bbb", "\r\n ", " ,", 3, "aaa,\r\n bbb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsertLineBreaks(c.text, c.breakString, c.breakChars, c.column), c.result) << c.text;
}

// ------------------------------------------------------------ FoldLineBreaks

struct LineBreakCase {
    const char* label;
    std::string value;
    std::string expected;
};

// Prints the label so a failing case is named in the output.
std::ostream& operator<<(std::ostream& out, const LineBreakCase& c)
{
    return out << c.label;
}

class FoldLineBreaksTest : public testing::TestWithParam<LineBreakCase> {};

TEST_P(FoldLineBreaksTest, Folds)
{
    EXPECT_EQ(FoldLineBreaks(GetParam().value), GetParam().expected);
}

// A bare CR or LF becomes a blank so a value cannot start a header line of its own: CRLF before
// "Bcc" turns into two blanks. A CRLF followed by a blank or tab stays as a fold with a tab there
// turned into a blank, unless the fold would end the value or leave a blank-only line; NUL bytes
// are dropped.
INSTANTIATE_TEST_SUITE_P(Table, FoldLineBreaksTest,
    testing::Values(LineBreakCase{"NoBreaks", "plain value", "plain value"},
        LineBreakCase{"BreakBeforeAHeaderName", "Hi\r\nBcc: x", "Hi  Bcc: x"},
        LineBreakCase{"LoneLineFeed", "Hi\nBcc: x", "Hi Bcc: x"},
        LineBreakCase{"LoneCarriageReturn", "Hi\rBcc: x", "Hi Bcc: x"},
        LineBreakCase{"FoldWithBlankKept", "a;\r\n b", "a;\r\n b"},
        LineBreakCase{"FoldWithTabTakesABlank", "a;\r\n\tb", "a;\r\n b"},
        LineBreakCase{"FoldKeepsFurtherBlanks", "a;\r\n \t b", "a;\r\n \t b"},
        LineBreakCase{"FoldThatWouldGiveAnEmptyLine", "a\r\n \r\n b", "a   \r\n b"},
        LineBreakCase{"FoldAtTheEnd", "a\r\n ", "a   "},
        LineBreakCase{"TwoBreaksInARow", "a\r\n\r\nb", "a    b"},
        LineBreakCase{"NulIsDropped", std::string("a\0b", 3), "ab"},
        LineBreakCase{"NulAfterAFoldLeavesNoEmptyLine", std::string("a\r\n \0", 5), "a   "}),
    CaseLabel());

} // namespace
