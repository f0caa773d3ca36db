// Message bytes as display text, the bytes of an edited field, and the links found in a line of the view.
#include "DisplayText.h"
#include "FormatCharacters.h"
#include "ViewLinks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of a decoding test: the raw bytes handed to the decoder and the text it must give back.
// Name also becomes the test's suffix through the generator lambda, so each Name must be unique
// and may hold only letters, digits and underscores.
struct TDisplayCase {
    const char* Name;
    std::string Bytes;
    QString Expected;
};
// Lets gtest print a failing row by its name rather than dumping its bytes, which may not be
// printable.
void PrintTo(const TDisplayCase& row, std::ostream* out) { *out << row.Name; }

class DisplayLinesTest : public testing::TestWithParam<TDisplayCase> {};

// DisplayLines picks an encoding for each line on its own. In MixedPerLine, a Windows-1250 line
// and a UTF-8 line both come out as "Příloha". A lone \r, a lone \n and \r\n each become one \n.
TEST_P(DisplayLinesTest, DecodesEachLineOnItsOwn)
{
    EXPECT_EQ(DisplayLines(GetParam().Bytes), GetParam().Expected);
}

// Expected values built with QChar::ReplacementCharacter mark the bytes that the chosen encoding
// cannot map. In Utf8ButForACutCharacter, the two bytes left of a cut three-byte sequence each
// give one replacement character, while the rest of the line stays UTF-8.
INSTANTIATE_TEST_SUITE_P(Lines, DisplayLinesTest,
    testing::Values(TDisplayCase{"Utf8", "P\xc5\x99\xc3\xadloha", QStringLiteral("Příloha")},
        TDisplayCase{"Windows1250", "P\xf8\xedloha", QStringLiteral("Příloha")},
        TDisplayCase{"MixedPerLine", "P\xf8\xedloha\r\nP\xc5\x99\xc3\xadloha", QStringLiteral("Příloha\nPříloha")},
        TDisplayCase{"LoneLineEnds", "a\rb\nc\r\n", QStringLiteral("a\nb\nc\n")},
        TDisplayCase{"EuroSign", "5 \x80", QStringLiteral("5 €")},
        TDisplayCase{"UnassignedByte", "x\x81y", QString("x") + QChar::ReplacementCharacter + "y"},
        TDisplayCase{"EuroSignAndTheLastByte", "\x80 \xa0\xff", QStringLiteral("€ \u00a0˙")},
        TDisplayCase{"TabsStay", "a\tb", QStringLiteral("a\tb")},
        TDisplayCase{"OtherControlsAreBlanks", std::string("a\x01" "b\x0c" "c\0d", 7), QStringLiteral("a b c d")},
        // Each would end or break the line's paragraph in the view.
        TDisplayCase{"BreaksWithinALineAreBlanks", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xef\xb7\x90" "d\xef\xb7\x91" "e\xc2\x85" "f",
            QStringLiteral("a b c d e f")},
        TDisplayCase{"HiddenFormatCharactersAreDropped", "invoice\xe2\x80\xae" "fdp.sh \xe2\x80\x8b" "x\xe2\x81\xa7",
            QStringLiteral("invoicefdp.sh x")},
        TDisplayCase{"EveryBidiAndInvisibleFormatCharacterIsDropped", "a" + EveryHiddenFormatCharacter() + "b",
            QStringLiteral("ab")},
        TDisplayCase{"NeighboursOfTheFormatCharactersStay", Utf8(NeighboursOfTheFormatCharacters),
            QString::fromStdU32String(std::u32string(NeighboursOfTheFormatCharacters))},
        TDisplayCase{"NoncharactersAreBlanks", "a" + Utf8(SomeNoncharacters) + "b", QStringLiteral("a      b")},
        // Shown before as "PĹ™ĂliĹˇâ€¦ ˙".
        TDisplayCase{"Utf8ButForABadByte", "P\xc5\x99\xc3\xadli\xc5\xa1\xe2\x80\xa6 \xff",
            QString("Příliš… ") + QChar::ReplacementCharacter},
        TDisplayCase{"Utf8ButForACutCharacter", "\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd \xe2\x82",
            QString("Žluťoučký ") + QChar::ReplacementCharacter + QChar::ReplacementCharacter},
        // A valid pair of UTF-8 by chance, "Úž", among bytes that are not.
        TDisplayCase{"Windows1250WithAValidPairByChance", "\xda\x9e" "asn\xe1 nab\xed" "dka", QStringLiteral("Úžasná nabídka")},
        TDisplayCase{"Empty", "", QString()}),
    [](const testing::TestParamInfo<TDisplayCase>& row) { return std::string(row.param.Name); });

class DisplayHeaderValueTest : public testing::TestWithParam<TDisplayCase> {};

// DisplayHeaderValue decodes each encoded word by its own charset and decodes the bytes outside
// words separately.
TEST_P(DisplayHeaderValueTest, ShowsEachWordFromItsCharset)
{
    EXPECT_EQ(DisplayHeaderValue(GetParam().Bytes), GetParam().Expected);
}

// Whitespace between adjacent encoded words is dropped. In Latin1BesideUtf8 the only space in
// "Lefèvre Sørensen" comes from the underscore inside the first word. Neighbouring words of one
// charset are joined before decoding, which ignores the language suffix, so a UTF-8 character
// split across words still comes out whole. Other text between words, or a change of charset,
// keeps the words apart, and each half then becomes a replacement character.
INSTANTIATE_TEST_SUITE_P(Values, DisplayHeaderValueTest,
    testing::Values(TDisplayCase{"Latin1BesideUtf8", "=?ISO-8859-1?Q?Lef=E8vre_?= =?UTF-8?Q?S=C3=B8rensen?=",
                        QStringLiteral("Lefèvre Sørensen")},
        TDisplayCase{"Koi8r", "=?KOI8-R?B?8NLJ18XU?=", QStringLiteral("Привет")},
        TDisplayCase{"Gb2312", "=?GB2312?B?xOO6ww==?=", QStringLiteral("你好")},
        TDisplayCase{"UsAscii", "=?us-ascii?Q?plain_text?=", QStringLiteral("plain text")},
        TDisplayCase{"Iso2022jp", "=?ISO-2022-JP?B?GyRCMCEbKEI=?=", QStringLiteral("亜")},
        TDisplayCase{"LanguageAfterTheCharset", "=?UTF-8*cs?Q?=C5=99?=", QStringLiteral("ř")},
        TDisplayCase{"BytesOutsideWordsByRun", "P\xf8\xedloha =?UTF-8?Q?a?= P\xc5\x99\xc3\xadloha",
            QStringLiteral("Příloha a Příloha")},
        TDisplayCase{"ByteTheCharsetLacks", "=?UTF-8?Q?a=FFb?=", QString("a") + QChar::ReplacementCharacter + "b"},
        TDisplayCase{"CutSequence", "=?UTF-8?Q?a=C5?=", QString("a") + QChar::ReplacementCharacter},
        TDisplayCase{"UnknownCharsetShowsItsBytes", "=?x-unknown?Q?caf=C3=A9?=", QStringLiteral("café")},
        TDisplayCase{"Utf8CharacterSplitBetweenTwoWords", "=?UTF-8?Q?=C5?= =?UTF-8?Q?=99=C3?= =?utf-8?B?rcW+?=",
            QStringLiteral("říž")},
        TDisplayCase{"SplitBetweenWordsOfOneCharsetAndLanguage", "=?UTF-8*cs?Q?=C5?= =?utf-8?Q?=99?=", QStringLiteral("ř")},
        TDisplayCase{"TextBetweenWordsKeepsThemApart", "=?UTF-8?Q?=C5?=x=?UTF-8?Q?=99?=",
            QString(QChar::ReplacementCharacter) + "x" + QChar::ReplacementCharacter},
        TDisplayCase{"WordsOfTwoCharsetsStandApart", "=?UTF-8?Q?a=C5?= =?windows-1250?Q?=9A?=",
            QString("a") + QChar::ReplacementCharacter + "š"},
        TDisplayCase{"NoWords", "plain", QStringLiteral("plain")}),
    [](const testing::TestParamInfo<TDisplayCase>& row) { return std::string(row.param.Name); });

// Unlike DisplayLines, DisplayText makes one choice for the whole input. Here the single byte 0xf8
// turns the preceding valid UTF-8 pair into two Windows-1250 characters.
TEST(DisplayTextTest, DecidesForTheWholeText)
{
    // One invalid byte makes the whole cell Windows-1250, valid pairs included.
    EXPECT_EQ(DisplayText("\xc5\x99 \xf8"), QStringLiteral("Ĺ™ ř"));
}

// Original holds the stored bytes, Edited the text the field holds after editing, and Expected the
// bytes that must be written back.
struct TEditedCase {
    const char* Name;
    std::string Original;
    QString Edited;
    std::string Expected;
};
void PrintTo(const TEditedCase& row, std::ostream* out) { *out << row.Name; }

class EditedBytesTest : public testing::TestWithParam<TEditedCase> {};

// The rows show the rule. When the field still shows exactly what the original bytes display as,
// the original bytes come back unchanged, so Windows-1250 bytes and unassigned bytes survive an
// edit that changed nothing. Any change yields UTF-8 instead: in ChangedIsUtf8 the edited "hesloč"
// gives c4 8d for "č", even though the original used Windows-1250.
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

// Links lists the text of every link that FindLinks must report for Line, in the order found.
struct TLinkCase {
    const char* Name;
    QString Line;
    std::vector<QString> Links;
};
void PrintTo(const TLinkCase& row, std::ostream* out) { *out << row.Name; }

class FindLinksTest : public testing::TestWithParam<TLinkCase> {};

TEST_P(FindLinksTest, FindsTheLinksOfALine)
{
    // Each link's text is rebuilt from its Start and Length with QString::mid, which counts UTF-16
    // units. Comparing these strings therefore checks both the offsets and the lengths at once.
    std::vector<QString> found;
    for (const TViewLink& link : FindLinks(GetParam().Line))
        found.push_back(GetParam().Line.mid(link.Start, link.Length));
    EXPECT_EQ(found, GetParam().Links);
}

// The rows fix where a link ends. A trailing dot is left out (WwwName) and so are enclosing angle
// brackets. A scheme with nothing after it gives no link, and a link stops at the first blank, so
// "y.txt/ID=1" is not part of it.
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
