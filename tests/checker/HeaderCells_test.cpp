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
#include <stdexcept>
#include <vector>
#include <memory>
#include <ostream>
#include <string>

// A failing comparison shows the texts themselves.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Sums the date part and the time part, with no milliseconds, into one TDateTime, so each case can
// name a moment field by field.
TDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

// A message whose header block is these lines, read as a check reads it.
std::unique_ptr<TIdMessage> MessageOf(const std::string& headerLines)
{
    // The header lines are set first and applied after, the order a check reads a message in, so
    // every value read from the message comes from this block alone.
    auto message = std::make_unique<TIdMessage>();
    message->HeaderLines().SetText(headerLines);
    message->ApplyHeaderLines();
    return message;
}

TEST(HeaderCells, AreTheValuesAsTheHeaderBlockHoldsThem)
{
    // The To value is folded: its second address sits on a continuation line that starts with a
    // blank.
    const auto owned = MessageOf("From: Ann <ann@example.org>\r\nTo: bob@example.org,\r\n =?UTF-8?Q?Carl?= <carl@example.org>\r\n"
                                 "Subject: =?UTF-8?Q?P=C5=99edm=C4=9Bt?=\r\nMessage-Id: <1@example.org>\r\n");
    TIdMessage& message = *owned;
    // The block has no Date header and the message has no body, so the date and the size are set
    // on the message directly; the size cell comes from the message's tag.
    message.SetDate(At(2026, 12, 15, 10, 20, 30));
    message.SetTag(1234);
    const THeaderCells cells = HeaderCellsOf(message);
    EXPECT_EQ(cells.Date, At(2026, 12, 15, 10, 20, 30));
    EXPECT_EQ(cells.Size, 1234);
    // Only the address is kept, without the display name Ann.
    EXPECT_EQ(cells.Sender, "ann@example.org");
    // The To and Subject values unfolded, their encoded words as they stand.
    EXPECT_EQ(cells.Recipients, "bob@example.org, =?UTF-8?Q?Carl?= <carl@example.org>");
    EXPECT_EQ(cells.Subject, "=?UTF-8?Q?P=C5=99edm=C4=9Bt?=");
    // The identifier keeps its angle brackets.
    EXPECT_EQ(cells.Id, "<1@example.org>");
}

// One row: a locale, a moment and the text that the date cell should show for it.
struct DateCase {
    const char* Name;
    QLocale Locale;
    TDateTime Date;
    QString Expected;
};
// Without this, a failing row would be printed as the bytes of its fields, QLocale among them.
void PrintTo(const DateCase& row, std::ostream* out) { *out << row.Name; }

class DateCellTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateCellTest, Shows)
{
    THeaderCells cells;
    cells.Date = GetParam().Date;
    EXPECT_EQ(CellText(cells, DateColumn, GetParam().Locale), GetParam().Expected);
}

// The rows' names become the test names, so each must be unique and made of letters and digits
// only. The locale picks the order and separators, yet each row keeps a four-digit year: the
// United States row shows 12/15/2026, not 12/15/26. Only a time of exactly midnight is left out;
// one second later shows it.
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

// The size is printed as a plain decimal number, whatever the locale.
TEST(SizeCell, IsTheDecimalSize)
{
    THeaderCells cells;
    // -1 is shown as it stands.
    cells.Size = -1;
    EXPECT_EQ(CellText(cells, SizeColumn, QLocale::c()), QStringLiteral("-1"));
    // Ten billion does not fit in 32 bits, and the Czech locale adds no group separators: the cell
    // is 10000000000.
    cells.Size = 10'000'000'000;
    EXPECT_EQ(CellText(cells, SizeColumn, QLocale(QLocale::Czech, QLocale::Czechia)), QStringLiteral("10000000000"));
}

// Raw bytes put into a text cell, and the one line that the cell should show for them.
struct TextCellCase {
    const char* Name;
    std::string Bytes;
    QString Shown;
};
void PrintTo(const TextCellCase& row, std::ostream* out) { *out << row.Name; }

class TextCellTest : public testing::TestWithParam<TextCellCase> {};

// The identifier column stands for every text column here; the test after these rows covers the
// others.
TEST_P(TextCellTest, IsOneLine)
{
    THeaderCells cells;
    cells.Id = GetParam().Bytes;
    EXPECT_EQ(CellText(cells, IdColumn, QLocale::c()), GetParam().Shown);
}

// Each break or control becomes one blank, so CR LF gives two blanks ("a  b"), while hidden format
// characters vanish without a blank. The null byte stays in the input only because that string is
// built with its length, 9. The six noncharacters become six blanks. The byte 0xFF, which is no
// UTF-8, becomes one replacement character. A cut that would fall inside a four-byte character,
// two UTF-16 units, drops the whole character, leaving CellTextLimit - 1 characters.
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

// Encoded words are decoded before the one-line rule is applied: the line break inside the To
// display name becomes a blank within the quoted name, and the line break and the tab in the
// subject become blanks as well.
TEST(TextCell, EveryTextColumnIsOneLine)
{
    const auto message = MessageOf("From: \xe2\x80\xae" "evil@example.org\r\n"
                                   "To: =?UTF-8?Q?a=0Ab?= <b@example.org>\r\nSubject: =?UTF-8?Q?one=0Atwo=09three?=\r\n");
    const THeaderCells cells = HeaderCellsOf(*message);
    EXPECT_EQ(CellText(cells, SenderColumn, QLocale::c()), QStringLiteral("evil@example.org"));
    EXPECT_EQ(CellText(cells, RecipientsColumn, QLocale::c()), QStringLiteral("\"a b\" <b@example.org>"));
    EXPECT_EQ(CellText(cells, SubjectColumn, QLocale::c()), QStringLiteral("one two three"));
}

TEST(TextCell, SortsByTheWholeValue)
{
    // The two cells show the same beginning; the order comes from what follows it.
    THeaderCells first;
    // Both values are longer than a cell shows; they differ only in their last byte.
    first.Subject = std::string(CellTextLimit, 'x') + "b";
    THeaderCells second;
    second.Subject = std::string(CellTextLimit, 'x') + "a";
    EXPECT_EQ(CellText(first, SubjectColumn, QLocale::c()), CellText(second, SubjectColumn, QLocale::c()));
    // 1 because b comes after a: the comparison reads the whole stored value, not the cut text of
    // the cell.
    EXPECT_EQ(CompareCells(first, second, SubjectColumn), 1);
}

TEST(TextCell, AListOfThousandsOfRecipientsShowsItsBeginning)
{
    std::string to;
    // 5000 entries, each with an encoded display name, far more than a cell can hold.
    for (int k = 0; k < 5000; ++k)
        to += (k > 0 ? ", " : "") + std::string("=?UTF-8?Q?R=C3=A9my_") + std::to_string(k) + "?= <r" + std::to_string(k)
            + "@example.org>";
    THeaderCells cells;
    cells.Recipients = to;
    const QString cell = CellText(cells, RecipientsColumn, QLocale::c());
    // The cell is cut at exactly CellTextLimit characters.
    EXPECT_EQ(cell.size(), CellTextLimit);
    // Each name is decoded and put in quotes before the cut.
    EXPECT_TRUE(cell.startsWith(QStringLiteral("\"Rémy 0\" <r0@example.org>, \"Rémy 1\" <r1@example.org>, ")));
}

// A header block, the column to show and the text that column should show.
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
    // The whole path in one step: the message is read, its cells are taken and the column's text
    // is made.
    EXPECT_EQ(CellText(HeaderCellsOf(*MessageOf(GetParam().HeaderLines)), GetParam().Column, QLocale::c()),
        GetParam().Shown);
}

// Adjacent words in one charset are joined before decoding, so a UTF-8 character split between
// them comes out whole. Words in different charsets are decoded apart: in the windows-1250 case
// the incomplete UTF-8 sequence at the end of the first word becomes a replacement character. Raw
// 8-bit bytes outside a word are read by their own rule, not by the charset of the word beside
// them.
INSTANTIATE_TEST_SUITE_P(Headers, CharsetCellTest,
    testing::Values(
        // Decoded into one text of Latin-1 and UTF-8 bytes, shown before as "Lefčvre SĂ¸rensen".
        CharsetCellCase{"SubjectOfTwoCharsets", "Subject: =?ISO-8859-1?Q?Lef=E8vre_?= =?UTF-8?Q?S=C3=B8rensen?=\r\n",
            SubjectColumn, QStringLiteral("Lefèvre Sørensen")},
        // Once one guess for the whole text.
        CharsetCellCase{"SubjectOfThreeCharsets",
            "Subject: =?ISO-8859-1?Q?Lef=E8vre_?= =?UTF-8?Q?S=C3=B8rensen_?= =?KOI8-R?B?8NLJ18XU?=\r\n", SubjectColumn,
            QStringLiteral("Lefèvre Sørensen Привет")},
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

// A row for the ordering cases; only the fields a comparison can read are set, and the recipients
// default to empty.
THeaderCells Row(TDateTime date, int64_t size, const std::string& subject, const std::string& to = {})
{
    THeaderCells cells;
    cells.Date = date;
    cells.Size = size;
    cells.Subject = subject;
    cells.Recipients = to;
    return cells;
}

// Two rows, the column they are compared in, and the sign expected for the first against the
// second.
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
    // The reversed pair must give the negated result, so every row checks both orders, and a 0 row
    // checks equality both ways.
    EXPECT_EQ(CompareCells(row.Second, row.First, row.Column), -row.Expected);
}

// Defined before the instantiation below; in one file, static initialization follows the order of
// definition, so these hold their values when the rows are built.
const TDateTime kEarlier = At(2020, 1, 1, 10, 0, 0);
const TDateTime kLater = At(2022, 1, 1, 10, 0, 0);

// Dates sort newest first, with a zero date after every real one. Sizes sort ascending, with -1
// first. Subjects compare byte by byte with the bytes unsigned: Z (0x5A) before a (0x61), a prefix
// before its longer text, and z before a lead byte of 0xC5.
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
        OrderCase{"EqualTexts", SubjectColumn, Row(0, 0, "same"), Row(0, 0, "same"), 0},
        // The message reads this Latin-1 word as the byte 0xFF, which would
        // go after U+0100; its cell shows U+00FF, which goes before.
        OrderCase{"SubjectsAsTheirCellsShowThem", SubjectColumn, Row(0, 0, "=?ISO-8859-1?Q?=FF?="),
            Row(0, 0, "=?UTF-8?Q?=C4=80?="), -1},
        OrderCase{"RecipientsAsTheirCellsShowThem", RecipientsColumn, Row(0, 0, "", "=?ISO-8859-1?Q?=FF?= <a@example.org>"),
            Row(0, 0, "", "=?UTF-8?Q?=C4=80?= <a@example.org>"), -1}),
    [](const testing::TestParamInfo<OrderCase>& row) { return std::string(row.param.Name); });

// A sort of rows that make more than one step of the work.
std::vector<THeaderCells> Subjects(int count)
{
    std::vector<THeaderCells> rows(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
        rows[static_cast<size_t>(k)].Subject = "s" + std::to_string((k * 7919) % 1000);
    return rows;
}

TEST(SortedOrder, OrdersAsTheCellsCompareAndKeepsTheOrderOfEqualRows)
{
    const std::vector<THeaderCells> rows = Subjects(10000);
    int steps = 0;
    const auto order = SortedOrder(rows.size(), [&rows](size_t row) -> const THeaderCells& { return rows[row]; },
        SubjectColumn, [&steps] { return ++steps > 0; });
    ASSERT_TRUE(order.has_value());
    ASSERT_EQ(order->size(), rows.size());
    EXPECT_GT(steps, 1);
    for (size_t k = 1; k < order->size(); ++k) {
        const uint32_t before = (*order)[k - 1];
        const uint32_t after = (*order)[k];
        const int compared = CompareCells(rows[before], rows[after], SubjectColumn);
        ASSERT_LE(compared, 0) << k;
        if (compared == 0) {
            // Equal rows must keep their input order: the sort is stable.
            ASSERT_LT(before, after) << k;
        }
    }
}

TEST(SortedOrder, GivesUpWhenTheWorkIsNotToGoOn)
{
    const std::vector<THeaderCells> rows = Subjects(10000);
    size_t asked = 0;
    int steps = 0;
    const auto order = SortedOrder(
        rows.size(),
        [&](size_t row) -> const THeaderCells& {
            // Reads are allowed only before the first call of the callback; once it has said stop,
            // no row may be read.
            EXPECT_EQ(steps, 0) << "a row was read after the work ended";
            ++asked;
            return rows[row];
        },
        SubjectColumn, [&steps] { return ++steps < 1; });
    EXPECT_FALSE(order.has_value());
    // Stopping early means some rows were never read.
    EXPECT_LT(asked, rows.size());
}

TEST(SortedOrder, OfNoRowsIsEmpty)
{
    const auto order = SortedOrder(
        0, [](size_t) -> const THeaderCells& { throw std::logic_error("no row"); }, DateColumn, [] { return true; });
    // An empty order is a finished result, unlike the empty optional returned when the work is
    // given up.
    ASSERT_TRUE(order.has_value());
    EXPECT_TRUE(order->empty());
}

} // namespace
