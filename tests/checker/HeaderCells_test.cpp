// The cells of a header-list row, from a message built in memory: the values
// taken from it, the text each column shows, and the order of a sort.
#include "HeaderCells.h"

#include "DisplayText.h"
#include "IdEMailAddress.h"
#include "IdMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

TDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

TEST(HeaderCells, AreTakenFromTheMessage)
{
    TIdMessage message;
    message.SetDate(At(2026, 12, 15, 10, 20, 30));
    message.SetTag(1234);
    message.From().SetText("Ann <ann@example.org>");
    message.Recipients().SetListText("bob@example.org, Carl <carl@example.org>");
    message.SetSubject("P\xc5\x99" "edm\xc4\x9bt");
    message.SetMessageId("<1@example.org>");
    const THeaderCells cells = HeaderCellsOf(message);
    EXPECT_EQ(cells.Date, At(2026, 12, 15, 10, 20, 30));
    EXPECT_EQ(cells.Size, 1234);
    EXPECT_EQ(cells.Texts, (std::array<std::string, 4>{"ann@example.org", "bob@example.org, Carl <carl@example.org>",
                               "P\xc5\x99" "edm\xc4\x9bt", "<1@example.org>"}));
    const QLocale czech(QLocale::Czech, QLocale::Czechia);
    EXPECT_EQ(CellText(cells, DateColumn, czech), QStringLiteral("15.12.2026 10:20:30"));
    EXPECT_EQ(CellText(cells, SizeColumn, czech), QStringLiteral("1234"));
    EXPECT_EQ(CellText(cells, SenderColumn, czech), QStringLiteral("ann@example.org"));
    EXPECT_EQ(CellText(cells, RecipientsColumn, czech), QStringLiteral("bob@example.org, Carl <carl@example.org>"));
    EXPECT_EQ(CellText(cells, SubjectColumn, czech), QStringLiteral("Předmět"));
    EXPECT_EQ(CellText(cells, IdColumn, czech), QStringLiteral("<1@example.org>"));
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
    THeaderCells cells;
    cells.Date = GetParam().Date;
    EXPECT_EQ(CellText(cells, DateColumn, GetParam().Locale), GetParam().Expected);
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
    THeaderCells cells;
    EXPECT_EQ(CellText(cells, SizeColumn, QLocale::c()), QStringLiteral("-1"));
    cells.Size = 10'000'000'000;
    EXPECT_EQ(CellText(cells, SizeColumn, QLocale(QLocale::Czech, QLocale::Czechia)), QStringLiteral("10000000000"));
}

TEST(TextCell, ShowsTheBytesAsDisplayText)
{
    THeaderCells cells;
    cells.Texts[2] = "P\xf8\xedloha";
    EXPECT_EQ(CellText(cells, SubjectColumn, QLocale::c()), QStringLiteral("Příloha"));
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
    THeaderCells cells;
    for (const int column : {SenderColumn, RecipientsColumn, SubjectColumn, IdColumn}) {
        cells.Texts.at(static_cast<size_t>(column - SenderColumn)) = GetParam().Bytes;
        EXPECT_EQ(CellText(cells, column, QLocale::c()), GetParam().Shown) << column;
    }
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
        TextCellCase{"ALongTextShowsItsBeginning", std::string(2 * 1024 * 1024, 'x'), QString(CellTextLimit, u'x')},
        TextCellCase{"NoHalfCharacterAtTheCut", std::string(CellTextLimit - 1, 'x') + "\xf0\x9f\x98\x80",
            QString(CellTextLimit - 1, u'x')}),
    [](const testing::TestParamInfo<TextCellCase>& row) { return std::string(row.param.Name); });

TEST(TextCell, SortsByTheWholeValue)
{
    // The two cells show the same beginning; the order comes from what follows it.
    THeaderCells first;
    THeaderCells second;
    first.Texts[2] = std::string(CellTextLimit, 'x') + "b";
    second.Texts[2] = std::string(CellTextLimit, 'x') + "a\n";
    EXPECT_EQ(CellText(first, SubjectColumn, QLocale::c()), CellText(second, SubjectColumn, QLocale::c()));
    EXPECT_EQ(CompareCells(first, second, SubjectColumn), 1);
}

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
