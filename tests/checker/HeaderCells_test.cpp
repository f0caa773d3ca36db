// The cells of a header-list row, from a message built in memory: the values
// taken from it, the text each column shows, and the order of a sort.
#include "HeaderCells.h"

#include "DisplayText.h"
#include "FormatCharacters.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

// A failing comparison shows the texts themselves.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

TDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

// A message whose header block is these lines, read as a check reads it.
std::unique_ptr<TIdMessage> MessageOf(const std::string& headerLines)
{
    auto message = std::make_unique<TIdMessage>();
    message->HeaderLines().SetText(headerLines);
    message->ApplyHeaderLines();
    return message;
}

TEST(HeaderCells, AreTakenFromTheMessage)
{
    const auto owned = MessageOf("From: Ann <ann@example.org>\r\nTo: bob@example.org, Carl <carl@example.org>\r\n"
                                 "Subject: =?UTF-8?Q?P=C5=99edm=C4=9Bt?=\r\nMessage-Id: <1@example.org>\r\n");
    TIdMessage& message = *owned;
    message.SetDate(At(2026, 12, 15, 10, 20, 30));
    message.SetTag(1234);
    const THeaderCells cells = HeaderCellsOf(message);
    EXPECT_EQ(cells.Date, At(2026, 12, 15, 10, 20, 30));
    EXPECT_EQ(cells.Size, 1234);
    EXPECT_EQ(cells.Texts, (std::array<std::pmr::string, 4>{"ann@example.org", "bob@example.org, Carl <carl@example.org>",
                               "P\xc5\x99" "edm\xc4\x9bt", "<1@example.org>"}));
    const QLocale czech(QLocale::Czech, QLocale::Czechia);
    EXPECT_EQ(CellText(message, DateColumn, czech), QStringLiteral("15.12.2026 10:20:30"));
    EXPECT_EQ(CellText(message, SizeColumn, czech), QStringLiteral("1234"));
    EXPECT_EQ(CellText(message, SenderColumn, czech), QStringLiteral("ann@example.org"));
    EXPECT_EQ(CellText(message, RecipientsColumn, czech), QStringLiteral("bob@example.org, Carl <carl@example.org>"));
    EXPECT_EQ(CellText(message, SubjectColumn, czech), QStringLiteral("Předmět"));
    EXPECT_EQ(CellText(message, IdColumn, czech), QStringLiteral("<1@example.org>"));
}

struct DateCase {
    const char* Name;
    QLocale Locale;
    TDateTime Date;
    QString Expected;
};
void PrintTo(const DateCase& row, std::ostream* out) { *out << row.Name; }

class DateCellTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateCellTest, Shows)
{
    TIdMessage message;
    message.SetDate(GetParam().Date);
    EXPECT_EQ(CellText(message, DateColumn, GetParam().Locale), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Locales, DateCellTest,
    testing::Values(DateCase{"Czech", QLocale(QLocale::Czech, QLocale::Czechia), At(2026, 12, 15, 22, 5, 9),
                        QStringLiteral("15.12.2026 22:05:09")},
        DateCase{"CzechAtMidnightLeavesTheTimeOut", QLocale(QLocale::Czech, QLocale::Czechia),
            At(2026, 12, 15, 0, 0, 0), QStringLiteral("15.12.2026")},
        DateCase{"EnglishUnitedStates", QLocale(QLocale::English, QLocale::UnitedStates), At(2026, 12, 15, 22, 5, 9),
            QStringLiteral("12/15/2026 10:05:09 PM")},
        DateCase{"OneSecondAfterMidnightShowsTheTime", QLocale(QLocale::German, QLocale::Germany),
            At(2026, 1, 2, 0, 0, 1), QStringLiteral("02.01.2026 00:00:01")},
        // Two digits would read as 1999 or 2099 alike.
        DateCase{"LastCenturyKeepsItsCentury", QLocale(QLocale::Czech, QLocale::Czechia), At(1999, 12, 30, 8, 0, 0),
            QStringLiteral("30.12.1999 8:00:00")},
        DateCase{"FourDigitYearStaysAsItIs", QLocale(QLocale::Chinese, QLocale::China), At(2001, 5, 4, 18, 5, 44),
            QStringLiteral("2001/5/4 18:05:44")},
        DateCase{"NoReadableDateIsEmpty", QLocale(QLocale::Czech, QLocale::Czechia), 0, QString()},
        DateCase{"NotANumberIsEmpty", QLocale(QLocale::Czech, QLocale::Czechia), std::nan(""), QString()}),
    [](const testing::TestParamInfo<DateCase>& row) { return std::string(row.param.Name); });

TEST(SizeCell, IsTheDecimalSize)
{
    TIdMessage message;
    message.SetTag(-1);
    EXPECT_EQ(CellText(message, SizeColumn, QLocale::c()), QStringLiteral("-1"));
    message.SetTag(10'000'000'000);
    EXPECT_EQ(CellText(message, SizeColumn, QLocale(QLocale::Czech, QLocale::Czechia)), QStringLiteral("10000000000"));
}

struct TextCellCase {
    const char* Name;
    std::string Bytes;
    QString Shown;
};
void PrintTo(const TextCellCase& row, std::ostream* out) { *out << row.Name; }

class TextCellTest : public testing::TestWithParam<TextCellCase> {};

TEST_P(TextCellTest, IsOneLine)
{
    TIdMessage message;
    message.SetMessageId(GetParam().Bytes);
    EXPECT_EQ(CellText(message, IdColumn, QLocale::c()), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextCellTest,
    testing::Values(TextCellCase{"LineEndsAndTabsAreBlanks", "a\r\nb\nc\rd\te", QStringLiteral("a  b c d e")},
        TextCellCase{"OtherControlsAreBlanks", std::string("a\x01" "b\x1b" "c\x7f" "d\0e", 9), QStringLiteral("a b c d e")},
        TextCellCase{"UnicodeBreaksAreBlanks", "a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d",
            QStringLiteral("a b c d")},
        // U+202E before "gro.elpmaxe@": the sender cell would show an address reversed.
        TextCellCase{"DirectionMarksAreDropped", "\xe2\x80\xae" "gro.elpmaxe@evil\xe2\x80\xac",
            QStringLiteral("gro.elpmaxe@evil")},
        TextCellCase{"EveryHiddenFormatCharacterIsDropped",
            "a\xe2\x80\x8b" "b\xe2\x80\x8f" "c\xe2\x80\xaa" "d\xe2\x81\xa6" "e\xe2\x81\xa9" "f",
            QStringLiteral("abcdef")},
        TextCellCase{"EveryBidiAndInvisibleFormatCharacterIsDropped", "a" + EveryHiddenFormatCharacter() + "b",
            QStringLiteral("ab")},
        // Shown as "Částka 900-100 Kč" with U+061C kept.
        TextCellCase{"ArabicLetterMarkIsDropped", "\xc4\x8c\xc3\xa1stka \xd8\x9c" "100-900 K\xc4\x8d",
            QStringLiteral("Částka 100-900 Kč")},
        TextCellCase{"NeighboursOfTheFormatCharactersStay", Utf8(NeighboursOfTheFormatCharacters),
            QString::fromStdU32String(std::u32string(NeighboursOfTheFormatCharacters))},
        TextCellCase{"C1ControlsAreBlanks", "a\xc2\x80" "b\xc2\x9f" "c", QStringLiteral("a b c")},
        TextCellCase{"NoncharactersAreBlanks", "a" + Utf8(SomeNoncharacters) + "b", QStringLiteral("a      b")},
        TextCellCase{"Utf8ButForABadByte", "P\xc5\x99\xc3\xadli\xc5\xa1\xe2\x80\xa6 \xff",
            QString("Příliš… ") + QChar::ReplacementCharacter},
        TextCellCase{"ALongTextShowsItsBeginning", std::string(2 * 1024 * 1024, 'x'), QString(CellTextLimit, u'x')},
        TextCellCase{"NoHalfCharacterAtTheCut", std::string(CellTextLimit - 1, 'x') + "\xf0\x9f\x98\x80",
            QString(CellTextLimit - 1, u'x')}),
    [](const testing::TestParamInfo<TextCellCase>& row) { return std::string(row.param.Name); });

TEST(TextCell, EveryTextColumnIsOneLine)
{
    const auto message = MessageOf("From: \xe2\x80\xae" "evil@example.org\r\n"
                                   "To: =?UTF-8?Q?a=0Ab?= <b@example.org>\r\nSubject: =?UTF-8?Q?one=0Atwo=09three?=\r\n");
    EXPECT_EQ(CellText(*message, SenderColumn, QLocale::c()), QStringLiteral("evil@example.org"));
    EXPECT_EQ(CellText(*message, RecipientsColumn, QLocale::c()), QStringLiteral("\"a b\" <b@example.org>"));
    EXPECT_EQ(CellText(*message, SubjectColumn, QLocale::c()), QStringLiteral("one two three"));
}

TEST(TextCell, SortsByTheWholeValue)
{
    // The two cells show the same beginning; the order comes from what follows it.
    const auto first = MessageOf("Subject: " + std::string(CellTextLimit, 'x') + "b\r\n");
    const auto second = MessageOf("Subject: " + std::string(CellTextLimit, 'x') + "a\r\n");
    EXPECT_EQ(CellText(*first, SubjectColumn, QLocale::c()), CellText(*second, SubjectColumn, QLocale::c()));
    EXPECT_EQ(CompareCells(HeaderCellsOf(*first), HeaderCellsOf(*second), SubjectColumn), 1);
}

struct CharsetCellCase {
    const char* Name;
    std::string HeaderLines;
    int Column;
    QString Shown;
};
void PrintTo(const CharsetCellCase& row, std::ostream* out) { *out << row.Name; }

class CharsetCellTest : public testing::TestWithParam<CharsetCellCase> {};

// Each encoded word shows from its own charset, however the message keeps
// its bytes.
TEST_P(CharsetCellTest, ShowsEachWordFromItsCharset)
{
    EXPECT_EQ(CellText(*MessageOf(GetParam().HeaderLines), GetParam().Column, QLocale::c()), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Headers, CharsetCellTest,
    testing::Values(
        // Decoded into one text of Latin-1 and UTF-8 bytes, shown before as "Lefčvre SĂ¸rensen".
        CharsetCellCase{"SubjectOfTwoCharsets", "Subject: =?ISO-8859-1?Q?Lef=E8vre_?= =?UTF-8?Q?S=C3=B8rensen?=\r\n",
            SubjectColumn, QStringLiteral("Lefèvre Sørensen")},
        CharsetCellCase{"BytesBesideAWordKeepTheirOwnRule",
            "Subject: P\xf8\xedloha =?UTF-8?Q?p=C5=99=C3=ADloha?=\r\n", SubjectColumn, QStringLiteral("Příloha příloha")},
        // Shown before as four replacement characters and "ž".
        CharsetCellCase{"Utf8CharacterSplitBetweenTwoWords",
            "Subject: =?UTF-8?Q?=C5?= =?UTF-8?Q?=99=C3?=\r\n =?utf-8?B?rcW+?=\r\n", SubjectColumn, QStringLiteral("říž")},
        CharsetCellCase{"NameSplitBetweenTwoWords", "To: =?UTF-8?Q?Ji=C5?= =?UTF-8?Q?=99=C3=AD?= <j@example.org>\r\n",
            RecipientsColumn, QStringLiteral("\"Jiří\" <j@example.org>")},
        CharsetCellCase{"WordsOfTwoCharsetsStandApart", "Subject: =?UTF-8?Q?a=C5?= =?windows-1250?Q?=9A?=\r\n",
            SubjectColumn, QString("a") + QChar::ReplacementCharacter + "š"},
        CharsetCellCase{"RecipientsOfTwoCharsets",
            "To: =?ISO-8859-1?Q?Lef=E8vre?= <l@example.org>, =?UTF-8?Q?S=C3=B8rensen=2C_Ole?= <s@example.org>,"
            " plain@example.org\r\n",
            RecipientsColumn,
            QStringLiteral("\"Lefèvre\" <l@example.org>, \"Sørensen, Ole\" <s@example.org>, plain@example.org")}),
    [](const testing::TestParamInfo<CharsetCellCase>& row) { return std::string(row.param.Name); });

THeaderCells Row(TDateTime date, int64_t size, const std::string& subject)
{
    THeaderCells cells;
    cells.Date = date;
    cells.Size = size;
    cells.Texts[2] = subject;
    return cells;
}

struct OrderCase {
    const char* Name;
    int Column;
    THeaderCells First;
    THeaderCells Second;
    int Expected;
};
void PrintTo(const OrderCase& row, std::ostream* out) { *out << row.Name; }

class CompareCellsTest : public testing::TestWithParam<OrderCase> {};

TEST_P(CompareCellsTest, Orders)
{
    const OrderCase& row = GetParam();
    EXPECT_EQ(CompareCells(row.First, row.Second, row.Column), row.Expected);
    EXPECT_EQ(CompareCells(row.Second, row.First, row.Column), -row.Expected);
}

const TDateTime kEarlier = At(2020, 1, 1, 10, 0, 0);
const TDateTime kLater = At(2022, 1, 1, 10, 0, 0);

INSTANTIATE_TEST_SUITE_P(Columns, CompareCellsTest,
    testing::Values(OrderCase{"NewestFirst", DateColumn, Row(kLater, 0, ""), Row(kEarlier, 0, ""), -1},
        OrderCase{"SameDateRanksTogether", DateColumn, Row(kLater, 1, "a"), Row(kLater, 2, "b"), 0},
        OrderCase{"UndatedAfterDated", DateColumn, Row(kEarlier, 0, ""), Row(0, 0, ""), -1},
        OrderCase{"UndatedTogether", DateColumn, Row(0, 1, "a"), Row(0, 2, "b"), 0},
        OrderCase{"SmallestFirst", SizeColumn, Row(0, 9, ""), Row(0, 10, ""), -1},
        OrderCase{"NoSizeBeforeEveryOther", SizeColumn, Row(0, -1, ""), Row(0, 0, ""), -1},
        OrderCase{"CapitalBeforeSmall", SubjectColumn, Row(0, 0, "Zulu"), Row(0, 0, "alpha"), -1},
        OrderCase{"BeginningBeforeTheLongerText", SubjectColumn, Row(0, 0, "app"), Row(0, 0, "apple"), -1},
        OrderCase{"BytesAreUnsigned", SubjectColumn, Row(0, 0, "z"), Row(0, 0, "\xc5\x99"), -1},
        OrderCase{"EqualTexts", SubjectColumn, Row(0, 0, "same"), Row(0, 0, "same"), 0}),
    [](const testing::TestParamInfo<OrderCase>& row) { return std::string(row.param.Name); });

} // namespace
