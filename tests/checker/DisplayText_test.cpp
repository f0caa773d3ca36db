// Message bytes as display text, the bytes of an edited field, and the links found in a line of the view.
#include "DisplayText.h"
#include "ViewLinks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TDisplayCase {
    const char* Name;
    std::string Bytes;
    QString Expected;
};
void PrintTo(const TDisplayCase& row, std::ostream* out) { *out << row.Name; }

class DisplayLinesTest : public testing::TestWithParam<TDisplayCase> {};

TEST_P(DisplayLinesTest, DecodesEachLineOnItsOwn)
{
    EXPECT_EQ(DisplayLines(GetParam().Bytes), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, DisplayLinesTest,
    testing::Values(TDisplayCase{"Utf8", "P\xc5\x99\xc3\xadloha", QStringLiteral("Příloha")},
        TDisplayCase{"Windows1250", "P\xf8\xedloha", QStringLiteral("Příloha")},
        TDisplayCase{"MixedPerLine", "P\xf8\xedloha\r\nP\xc5\x99\xc3\xadloha", QStringLiteral("Příloha\nPříloha")},
        TDisplayCase{"LoneLineEnds", "a\rb\nc\r\n", QStringLiteral("a\nb\nc\n")},
        TDisplayCase{"EuroSign", "5 \x80", QStringLiteral("5 €")},
        TDisplayCase{"UnassignedByte", "x\x81y", QString("x") + QChar::ReplacementCharacter + "y"},
        TDisplayCase{"Empty", "", QString()}),
    [](const testing::TestParamInfo<TDisplayCase>& row) { return std::string(row.param.Name); });

TEST(DisplayTextTest, DecidesForTheWholeText)
{
    // One invalid byte makes the whole cell Windows-1250, valid pairs included.
    EXPECT_EQ(DisplayText("\xc5\x99 \xf8"), QStringLiteral("Ĺ™ ř"));
}

struct TEditedCase {
    const char* Name;
    std::string Original;
    QString Edited;
    std::string Expected;
};
void PrintTo(const TEditedCase& row, std::ostream* out) { *out << row.Name; }

class EditedBytesTest : public testing::TestWithParam<TEditedCase> {};

TEST_P(EditedBytesTest, Gives)
{
    EXPECT_EQ(EditedBytes(GetParam().Original, GetParam().Edited), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, EditedBytesTest,
    testing::Values(TEditedCase{"UnchangedWindows1250KeepsItsBytes", "heslo\xe8\x9a", QStringLiteral("hesločš"),
                        "heslo\xe8\x9a"},
        TEditedCase{"UnchangedUnassignedByteKeepsIt", "x\x81y", QString("x") + QChar::ReplacementCharacter + "y",
            "x\x81y"},
        TEditedCase{"UnchangedUtf8", "p\xc5\x99", QStringLiteral("př"), "p\xc5\x99"},
        TEditedCase{"ChangedIsUtf8", "heslo\xe8\x9a", QStringLiteral("hesloč"), "heslo\xc4\x8d"},
        TEditedCase{"NewText", "", QStringLiteral("jan"), "jan"},
        TEditedCase{"Emptied", "heslo", QString(), ""}),
    [](const testing::TestParamInfo<TEditedCase>& row) { return std::string(row.param.Name); });

struct TLinkCase {
    const char* Name;
    QString Line;
    std::vector<QString> Links;
};
void PrintTo(const TLinkCase& row, std::ostream* out) { *out << row.Name; }

class FindLinksTest : public testing::TestWithParam<TLinkCase> {};

TEST_P(FindLinksTest, FindsTheLinksOfALine)
{
    std::vector<QString> found;
    for (const TViewLink& link : FindLinks(GetParam().Line))
        found.push_back(GetParam().Line.mid(link.Start, link.Length));
    EXPECT_EQ(found, GetParam().Links);
}

INSTANTIATE_TEST_SUITE_P(Lines, FindLinksTest,
    testing::Values(TLinkCase{"WebAtStart", "http://example.org/a?b=1 rest", {"http://example.org/a?b=1"}},
        TLinkCase{"EveryScheme", "https://a.cz ftp://b.cz mailto:c@d.cz file:///e",
            {"https://a.cz", "ftp://b.cz", "mailto:c@d.cz", "file:///e"}},
        TLinkCase{"WwwName", "see www.example.org.", {"www.example.org"}},
        TLinkCase{"SchemeInCapitals", "HTTP://EXAMPLE.ORG", {"HTTP://EXAMPLE.ORG"}},
        TLinkCase{"EnclosedInBrackets", "<http://example.org/x>", {"http://example.org/x"}},
        TLinkCase{"NotInsideAWord", "xhttp://example.org wwwx.org", {}},
        TLinkCase{"SchemeAlone", "http:// and mailto:", {}},
        TLinkCase{"StopsAtABlank", "http://localhost/x y.txt/ID=1", {"http://localhost/x"}}),
    [](const testing::TestParamInfo<TLinkCase>& row) { return std::string(row.param.Name); });

} // namespace
