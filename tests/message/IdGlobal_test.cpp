/*
 * Checks the string, number, name and mail-date helpers declared in IdGlobal.h with table-driven
 * gtest cases. TDateTime values are day counts, so the local helpers build expected values from a
 * date plus a fraction of a day. ParseMailDate leaves the zone text behind for ParseZoneOffset,
 * MailDateToLocal combines both with the local offset, and FormatMailDate writes dates the parser
 * reads back. Tests whose result depends on the system zone or locale set TZ, LC_ALL, LC_CTYPE or
 * LANG through a ScopedEnvironment held for the block that checks them.
 */
#include "IdGlobal.h"
#include "../support/CaseName.h"
#include "../support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// A TDateTime counts days, so one minute is 1/(24*60) of a day; with Hours this makes +2359 equal
// to 23/24 + 59/1440, about 0.99931.
constexpr double OneMinute = 1.0 / 1440.0;
// About 86 microseconds expressed in days, far below one second (1/86400, about 1.16e-5), so an
// answer off by a single second still fails.
constexpr double Tolerance = 1e-9;

// Adds the day number from EncodeDate to the day fraction from EncodeTime; At(2003, 11, 7, 10) is
// that day plus 10/24.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

// Turns hours into the day fraction TDateTime uses: Hours(5.5) is 5.5/24, about 0.22917, and
// negative hours give a negative offset.
TDateTime Hours(double hours)
{
    return hours / 24.0;
}

// ---- TakeToken -----------------------------------------------------------

struct TokenCase {
    std::string text;
    std::string delimiter;
    // When set, the token and the delimiter after it are cut from the text; otherwise the text
    // stays whole.
    bool remove;
    bool caseSensitive;
    std::string token;
    std::string rest;
};

TEST(TakeTokenTest, Table)
{
    // Without the delimiter the whole text is the token and, when removing, nothing is left. Only
    // the first delimiter is taken, so "a,,b" leaves ",b". A case-insensitive "x" also stops at
    // "X". The NUL cases pass explicit lengths because a plain literal would end at the NUL.
    const std::vector<TokenCase> cases = {
        {"a b c", " ", true, true, "a", "b c"},
        {"abc", ",", true, true, "abc", ""},
        {"abc", ",", false, true, "abc", "abc"},
        {"a,,b", ",", true, true, "a", ",b"},
        {"a b c", " ", false, true, "a", "a b c"},
        {"aXbxc", "x", true, true, "aXb", "c"},
        {"aXbxc", "x", true, false, "a", "bxc"},
        {"key--=boundary", "--=", true, true, "key", "boundary"},
        {std::string("a\0b", 3), std::string("\0", 1), true, false, "a", "b"},
        {"", ",", true, true, "", ""},
    };
    for (const auto& c : cases) {
        // TakeToken changes its argument, so each case works on a copy and then checks what
        // remains.
        std::string text = c.text;
        EXPECT_EQ(TakeToken(text, c.delimiter, c.remove, c.caseSensitive), c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

// ---- integer conversion --------------------------------------------------

TEST(TextToIntegerTest, OneConversionWithOverflowChecked)
{
    // Leading blanks are accepted.
    EXPECT_EQ(TextToInteger(" 12"), 12);
    // The smallest int is written as a sum because the literal 2147483648 does not fit an int.
    EXPECT_EQ(TextToInteger("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(TextToIntegerOr("x", 7), 7);
    // 2147483648 is one past the largest 32-bit int; overflow counts as a failed conversion, so
    // the fallback comes back.
    EXPECT_EQ(TextToIntegerOr("2147483648", 7), 7);
    // TextToInteger throws EConvertError for the same text; FAIL is reached only if nothing is
    // thrown.
    try {
        TextToInteger("2147483648");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'2147483648' is not a valid integer value");
    }
}

// ---- name lookups --------------------------------------------------------

TEST(NameLookupTest, DayAndMonthNames)
{
    // Three-letter day names match in any case and count from 1 for Sunday to 7 for Saturday; a
    // full name, a trailing comma, empty text or an unknown word gives 0.
    const std::vector<std::pair<std::string, int>> days = {
        {"wed", 4}, {"Wednesday", 0}, {"SUN", 1}, {"sat", 7}, {"Sun,", 0}, {"", 0}, {"xyz", 0}};
    for (const auto& [text, number] : days)
        EXPECT_EQ(DayNameNumber(text), number) << text;
    // Months count 1 to 12 from three-letter names only; a full name in any case gives 0.
    const std::vector<std::pair<std::string, int>> months = {
        {"dec", 12}, {"Jan", 1}, {"Nov", 11}, {"November", 0}, {"", 0}, {"JUNE", 0}};
    for (const auto& [text, number] : months)
        EXPECT_EQ(MonthNameNumber(text), number) << text;
}

TEST(NameLookupTest, IndexOfText)
{
    // "\xC8ESKO" and "\xE8esko" differ only in case in Windows-1250.
    const std::string_view list[] = {"alpha", "Beta", "\xC8" "ESKO"};
    // The third argument asks for an exact-case match; without it "BETA" finds "Beta" at index 1,
    // and a miss or an empty list gives -1.
    EXPECT_EQ(IndexOfText("Beta", list, true), 1);
    EXPECT_EQ(IndexOfText("beta", list, true), -1);
    EXPECT_EQ(IndexOfText("BETA", list, false), 1);
    EXPECT_EQ(IndexOfText("\xE8" "esko", list, false), 2);
    EXPECT_EQ(IndexOfText("\xE8" "esko", list, true), -1);
    EXPECT_EQ(IndexOfText("gamma", list, false), -1);
    EXPECT_EQ(IndexOfText("alpha", {}, false), -1);
}

// ---- ParseMailDate -------------------------------------------------------

struct DateCase {
    std::string text;
    TDateTime value; // 0 for an invalid date
    std::string rest;
};

// Lets gtest print a failing case as its quoted text.
void PrintTo(const DateCase& c, std::ostream* os)
{
    *os << "'" << c.text << "'";
}

class ParseMailDateTest : public testing::TestWithParam<DateCase> {};

// ParseMailDate returns date plus time and leaves in its argument the trimmed text that follows
// them, normally the zone.
TEST_P(ParseMailDateTest, ReadsDateAndLeavesZone)
{
    const DateCase& c = GetParam();
    std::string text = c.text;
    EXPECT_NEAR(ParseMailDate(text), c.value, Tolerance);
    EXPECT_EQ(text, c.rest);
}

// Covers the day-month-year form with and without a weekday, the dashed form with a two-digit
// year, the form with the year after the time, lower case, missing seconds and a missing year,
// which reads as 1900.
INSTANTIATE_TEST_SUITE_P(Layouts, ParseMailDateTest,
    testing::Values(DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37), "GMT"},
        DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37), "GMT"},
        DateCase{"Sun Nov  6 08:49:37 1994", At(1994, 11, 6, 8, 49, 37), ""},
        DateCase{"  sun, 06 nov 1994 08:49:37 gmt  ", At(1994, 11, 6, 8, 49, 37), "gmt"},
        DateCase{"6 Nov 1994 08:49 +0100", At(1994, 11, 6, 8, 49, 0), "+0100"},
        DateCase{"Fri, 7 Nov 2003 10:00:00 +0100 (CET)", At(2003, 11, 7, 10), "+0100 (CET)"},
        DateCase{"06-Nov-1994 08:49:37   -0500", At(1994, 11, 6, 8, 49, 37), "-0500"},
        DateCase{"Nov 6 1994", At(1994, 11, 6), ""},
        DateCase{"6 Nov 1994", At(1994, 11, 6), ""},
        DateCase{"6 Nov 1994 8:49", At(1994, 11, 6, 8, 49), ""},
        DateCase{"6 Nov", At(1900, 11, 6), ""}),
    NameByText(&DateCase::text));

// Two-digit years below 80 land in the 2000s and 80 to 99 in the 1900s, so "79" is 2079 and "80"
// is 1980; three- and four-digit years stay as written.
INSTANTIATE_TEST_SUITE_P(Years, ParseMailDateTest,
    testing::Values(DateCase{"1 Jan 03", At(2003, 1, 1), ""}, DateCase{"1 Jan 79", At(2079, 1, 1), ""},
        DateCase{"1 Jan 80", At(1980, 1, 1), ""}, DateCase{"1 Jan 99", At(1999, 1, 1), ""},
        DateCase{"1 Jan 2003", At(2003, 1, 1), ""}, DateCase{"1 Jan 103", At(103, 1, 1), ""},
        // A written 1900 is taken for a missing year: time and zone are dropped.
        DateCase{"1 Jan 1900 00:00:00 +0100", At(1900, 1, 1), "1900"},
        // The year is a 16-bit number: a negative one is invalid...
        DateCase{"1 Jan -1 10:00:00", 0, "10:00:00"},
        // ...and 65539 keeps its low 16 bits, 3.
        DateCase{"1 Jan 65539", At(2003, 1, 1), ""}),
    NameByText(&DateCase::text));

// Each of the first cases yields 0: no date, a full or unknown month name (parsing stops there and
// leaves the time), a day out of range for its month, or 29 February of 2003, which is no leap
// year.
INSTANTIATE_TEST_SUITE_P(Invalid, ParseMailDateTest,
    testing::Values(DateCase{"", 0, ""}, DateCase{"   ", 0, ""}, DateCase{"Sun", 0, ""},
        DateCase{"6 November 1994 10:00:00", 0, "10:00:00"}, DateCase{"6 Foo 1994 10:00:00", 0, "10:00:00"},
        DateCase{"0 Nov 1994", 0, ""}, DateCase{"32 Nov 1994", 0, ""}, DateCase{"29 Feb 2003", 0, ""},
        DateCase{"-5 Nov 1994", 0, ""},
        // A failed time leaves the zone for the caller, untrimmed.
        DateCase{"1 Jan 2003 24:00:00 +0100", 0, "+0100"}, DateCase{"1 Jan 2003 10:60:00 +0100", 0, "+0100"},
        DateCase{"1 Jan 2003 10:00:60  +0100", 0, " +0100"}, DateCase{"1 Jan 2003 -1:00:00", 0, ""},
        // A day that is no integer (overflow included) counts as 1.
        DateCase{"x Nov 1994", At(1994, 11, 1), ""}, DateCase{"99999999999 Nov 1994", At(1994, 11, 1), ""},
        DateCase{"6 Nov 1994 aa:bb:cc GMT", At(1994, 11, 6), "GMT"}),
    NameByText(&DateCase::text));

// ---- ParseZoneOffset -----------------------------------------------------

TEST(ParseZoneOffsetTest, Table)
{
    // A numeric zone is a sign and four digits, hours then minutes: -0430 is -4.5 hours. Fewer
    // digits, minutes over 59, hours over 23 or letters give 0; leading blanks are skipped and
    // text after the digits is ignored.
    const std::vector<std::pair<std::string, TDateTime>> cases = {
        {"+0100", Hours(1)}, {"-0430", Hours(-4.5)}, {"+0530", Hours(5.5)}, {"-0000", 0}, {"+2359", Hours(23) + 59 * OneMinute},
        {"  +0100 (CET)", Hours(1)}, {"+0100x", Hours(1)}, {"+05", 0}, {"+0560", 0}, {"+2400", 0}, {"EST", Hours(-5)}, {"GMT", 0},
        {"UT", 0}, {"Z", 0}, {"", 0}, {"+", 0}, {"+ab00", 0}, {"-00xx", 0}};
    for (const auto& [text, offset] : cases)
        EXPECT_NEAR(ParseZoneOffset(text), offset, Tolerance) << "'" << text << "'";
}

struct TZoneNameCase {
    // Becomes the gtest case name, so it holds only letters.
    const char* Name;
    const char* Text;
    double Hours;
};

// Case and a following comment do not change the offset; single letters, an unknown name and a
// name with more letters after it all read as 0.
const TZoneNameCase ZoneNameCases[] = {
    {"Universal", "UT", 0},
    {"Greenwich", "GMT", 0},
    {"EasternStandard", "EST", -5},
    {"EasternDaylight", "EDT", -4},
    {"CentralStandard", "CST", -6},
    {"CentralDaylight", "CDT", -5},
    {"MountainStandard", "MST", -7},
    {"MountainDaylight", "MDT", -6},
    {"PacificStandard", "PST", -8},
    {"PacificDaylight", "PDT", -7},
    {"LowerCase", "edt", -4},
    {"FollowedByAComment", " EDT (Eastern)", -4},
    {"MilitaryLetter", "Z", 0},
    {"MilitaryLetterA", "A", 0},
    {"UnknownName", "CEST", 0},
    {"NameInsideAWord", "ESTX", 0},
};

class ZoneName : public testing::TestWithParam<TZoneNameCase> {};

TEST_P(ZoneName, GivesItsOffset)
{
    EXPECT_NEAR(ParseZoneOffset(GetParam().Text), Hours(GetParam().Hours), Tolerance);
}

INSTANTIATE_TEST_SUITE_P(Names, ZoneName, testing::ValuesIn(ZoneNameCases),
    [](const testing::TestParamInfo<TZoneNameCase>& param) { return std::string(param.param.Name); });

// ---- time zones ----------------------------------------------------------

TEST(LocalUtcOffsetTest, FollowsTheSystemZone)
{
    {
        // POSIX TZ strings count hours west of Greenwich, so "IST-5:30" lies 5.5 hours east and
        // LocalUtcOffset returns +5.5 hours, while "NST+3:30" gives -3.5.
        ScopedEnvironment zone({{"TZ", "UTC0"}});
        EXPECT_NEAR(LocalUtcOffset(), 0, Tolerance);
    }
    {
        ScopedEnvironment zone({{"TZ", "IST-5:30"}});
        EXPECT_NEAR(LocalUtcOffset(), Hours(5.5), Tolerance);
    }
    {
        ScopedEnvironment zone({{"TZ", "NST+3:30"}});
        EXPECT_NEAR(LocalUtcOffset(), Hours(-3.5), Tolerance);
    }
}

TEST(LocalUtcOffsetTest, FailureMessage)
{
    // The message is read through the EIdException base to show it reaches the base class.
    const EIdFailedToRetreiveTimeZoneInfo error;
    const EIdException& base = error;
    EXPECT_EQ(base.Message(), "Failed attempting to retrieve time zone information.");
}

struct LocalCase {
    std::string text;
    TDateTime local;
};

// MailDateToLocal subtracts the date's zone and adds the local offset: 10:00 +0100 under UTC0 is
// 09:00, and 08:00 EDT (-4) is 12:00. The zone-less form adds only the local offset, 00:30 +0100
// falls back to the previous day, and empty text gives 0.
TEST(MailDateToLocalTest, FixedZone)
{
    ScopedEnvironment zone({{"TZ", "UTC0"}});
    const std::vector<LocalCase> cases = {
        {"Fri, 7 Nov 2003 10:00:00 +0100", At(2003, 11, 7, 9)},
        {"Fri, 7 Nov 2003 10:00:00 -0430", At(2003, 11, 7, 14, 30)},
        {"Sun, 06 Nov 1994 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37)},
        {"Tue, 15 Dec 2026 08:00:00 EDT", At(2026, 12, 15, 12)},
        {"Tue, 15 Dec 2026 08:00:00 PST", At(2026, 12, 15, 16)},
        {"Sun Nov  6 08:49:37 1994", At(1994, 11, 6, 8, 49, 37)},
        {"1 Jan 2003 00:30:00 +0100", At(2002, 12, 31, 23, 30)},
        // Too short to be a numeric zone.
        {"1 Jan 2003 10:00 +01", At(2003, 1, 1, 10)},
        {"", 0},
        // The zone of a date whose time failed still counts.
        {"1 Jan 2003 24:00:00 +0100", Hours(-1)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MailDateToLocal(c.text), c.local, Tolerance) << c.text;
}

// With no date the result is 0 plus the local 5.5 hours; with a failed time the +0100 zone is
// still subtracted, giving 5.5 - 1 hours.
TEST(MailDateToLocalTest, UnreadableDateGivesTheCurrentOffset)
{
    ScopedEnvironment zone({{"TZ", "IST-5:30"}});
    EXPECT_NEAR(MailDateToLocal(""), Hours(5.5), Tolerance);
    EXPECT_NEAR(MailDateToLocal("no date at all"), Hours(5.5), Tolerance);
    EXPECT_NEAR(MailDateToLocal("1 Jan 2003 24:00:00 +0100"), Hours(5.5 - 1), Tolerance);
}

// Each date takes the offset in force at its own instant: central European
// summer time (+2) from the last Sunday of March, 01:00 UTC, to the last
// Sunday of October, 01:00 UTC; +1 otherwise.
TEST(MailDateToLocalTest, OffsetOfTheDateAcrossDaylightSaving)
{
    // At 01:00 UTC on 30 March 2003 local time jumps from 02:00 to 03:00, so the two March cases
    // one second apart in UTC differ by an hour and a second locally; on 26 October 01:00 UTC
    // reads 02:00 again.
    ScopedEnvironment zone({{"TZ", "Europe/Prague"}});
    const std::vector<LocalCase> cases = {
        {"Fri, 7 Nov 2003 10:00:00 +0100", At(2003, 11, 7, 10)},
        {"Mon, 7 Jul 2003 10:00:00 +0000", At(2003, 7, 7, 12)},
        {"Mon, 7 Jul 2003 10:00:00 +0200", At(2003, 7, 7, 10)},
        {"Sun, 30 Mar 2003 00:59:59 +0000", At(2003, 3, 30, 1, 59, 59)},
        {"Sun, 30 Mar 2003 01:00:00 +0000", At(2003, 3, 30, 3)},
        {"Sun, 26 Oct 2003 00:59:59 +0000", At(2003, 10, 26, 2, 59, 59)},
        {"Sun, 26 Oct 2003 01:00:00 +0000", At(2003, 10, 26, 2)},
        // The zone moves the instant across the change: 02:30 -0100 is 03:30 UTC.
        {"Sun, 30 Mar 2003 00:30:00 -0100", At(2003, 3, 30, 3, 30)},
        {"Sun, 06 Nov 1994 08:49:37 GMT", At(1994, 11, 6, 9, 49, 37)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MailDateToLocal(c.text), c.local, Tolerance) << c.text;
}

// ---- writing dates -------------------------------------------------------

TEST(FormatZoneOffsetTest, Table)
{
    struct Case {
        TDateTime offset;
        bool isGmt;
        std::string text;
    };
    // isGmt only changes a zero offset, to "GMT"; any other offset is written as a sign with
    // two-digit hours and minutes, so 5 hours 45 minutes is "+0545".
    const std::vector<Case> cases = {{0, false, "+0000"}, {0, true, "GMT"}, {Hours(1), false, "+0100"},
        {Hours(1), true, "+0100"}, {Hours(-5.5), false, "-0530"}, {Hours(5) + 45 * OneMinute, true, "+0545"},
        {Hours(-12), false, "-1200"}, {Hours(14), false, "+1400"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatZoneOffset(c.offset, c.isGmt), c.text) << c.offset;
}

// The date is written with the weekday, the day without a leading zero and the offset taken from
// TZ at call time; asking for GMT still writes +0100 under CET-1.
TEST(FormatMailDateTest, UsesTheCurrentOffset)
{
    {
        ScopedEnvironment zone({{"TZ", "CET-1"}});
        EXPECT_EQ(FormatMailDate(At(2003, 11, 6, 8, 5, 9), false), "Thu, 6 Nov 2003 08:05:09 +0100");
        EXPECT_EQ(FormatMailDate(At(1994, 11, 6, 23, 59, 59), true), "Sun, 6 Nov 1994 23:59:59 +0100");
    }
    {
        ScopedEnvironment zone({{"TZ", "UTC0"}});
        EXPECT_EQ(FormatMailDate(At(2024, 2, 29), false), "Thu, 29 Feb 2024 00:00:00 +0000");
        EXPECT_EQ(FormatMailDate(At(2024, 12, 31, 12), true), "Tue, 31 Dec 2024 12:00:00 GMT");
    }
    {
        ScopedEnvironment zone({{"TZ", "EST+5"}});
        EXPECT_EQ(FormatMailDate(At(2000, 1, 1, 1, 2, 3), false), "Sat, 1 Jan 2000 01:02:03 -0500");
    }
}

// Dates before 30 December 1899 read as written, also where a zone moves
// the moment across that date; an undated message read west of Greenwich is
// a moment just before it.
TEST(FormatMailDateTest, DatesBeforeTheEpochShowAsRead)
{
    {
        // Dates before day 0 are negative TDateTime values with a fraction; the day and time still
        // come out as written, and 01:00 +0200 on 30 December 1899 moves back to 23:00 the day
        // before.
        ScopedEnvironment zone({{"TZ", "UTC0"}});
        EXPECT_EQ(FormatMailDate(MailDateToLocal("1 Jan 1850 12:00:00 +0000"), false),
            "Tue, 1 Jan 1850 12:00:00 +0000");
        EXPECT_EQ(FormatMailDate(MailDateToLocal("30 Dec 1899 01:00:00 +0200"), false),
            "Fri, 29 Dec 1899 23:00:00 +0000");
    }
    {
        // An empty date reads as 0 plus the local -5 hours, which is 19:00 on the day before.
        ScopedEnvironment zone({{"TZ", "EST+5"}});
        EXPECT_EQ(FormatMailDate(MailDateToLocal(""), false), "Fri, 29 Dec 1899 19:00:00 -0500");
    }
}

TEST(FormatMailDateTest, ReadsBack)
{
    // Writing then parsing gives the same value with "+0530" left over, and MailDateToLocal
    // returns it too because the written zone equals the local offset and cancels.
    ScopedEnvironment zone({{"TZ", "IST-5:30"}});
    for (TDateTime value : {At(2003, 11, 6, 8, 5, 9), At(1980, 1, 1), At(2079, 12, 31, 23, 59, 59)}) {
        const std::string text = FormatMailDate(value, false);
        std::string rest = text;
        EXPECT_NEAR(ParseMailDate(rest), value, Tolerance) << text;
        EXPECT_EQ(rest, "+0530");
        EXPECT_NEAR(MailDateToLocal(text), value, Tolerance) << text;
    }
}

// ---- SplitCommaList ------------------------------------------------------

TEST(SplitCommaListTest, Table)
{
    // Commas inside double quotes do not split and the quotes stay in the item; blanks around
    // items are trimmed and empty items dropped; an unclosed quote keeps the rest as one item.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a, \"b, c\", , d", {"a", "\"b, c\"", "d"}},
        {"\"a, b, c, d", {"\"a, b, c, d"}},
        {"x, \"y, z", {"x", "\"y, z"}},
        // After a third quote commas separate again.
        {"\"a\" \"b, c", {"\"a\" \"b", "c"}},
        {"comp.lang.pascal,  alt.test ,misc", {"comp.lang.pascal", "alt.test", "misc"}},
        {",,, ,", {}},
        {"", {}},
        {"single", {"single"}},
    };
    for (const auto& [text, items] : cases) {
        TStringList list;
        // The list starts non-empty, so the expected counts also show that SplitCommaList clears
        // it first.
        list.Add("left over");
        SplitCommaList(list, text);
        ASSERT_EQ(list.Count(), static_cast<int>(items.size())) << text;
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list[i], items[static_cast<size_t>(i)]) << text;
    }
}

// ---- SystemCharsetCode ---------------------------------------------------

TEST(SystemCharsetCodeTest, LanguageOfTheLocale)
{
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        int code;
    };
    // LC_ALL wins over LC_CTYPE, which wins over LANG, and an empty value is passed over like an
    // unset one. zh_CN with any suffix gives 0, other Chinese locales including bare "zh" give 1,
    // Japanese 2, Korean 3, and anything else or no locale 4.
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, 4},
        {nullptr, nullptr, "zh_CN.UTF-8", 0},
        {nullptr, nullptr, "zh_CN", 0},
        {nullptr, nullptr, "zh_TW.Big5", 1},
        {nullptr, nullptr, "zh_HK", 1},
        {nullptr, nullptr, "zh", 1},
        {nullptr, nullptr, "ja_JP.eucJP", 2},
        {nullptr, nullptr, "ko_KR.UTF-8", 3},
        {nullptr, nullptr, "cs_CZ.UTF-8", 4},
        {nullptr, nullptr, "C", 4},
        {nullptr, nullptr, "POSIX", 4},
        {nullptr, nullptr, "", 4},
        {nullptr, "ja_JP.UTF-8", "zh_CN.UTF-8", 2},
        {"ko_KR", "ja_JP.UTF-8", "zh_CN.UTF-8", 3},
        {"", "", "zh_CN@stroke", 0},
        {"en_US.UTF-8", "ja_JP.UTF-8", nullptr, 4},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment({{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}});
        EXPECT_EQ(SystemCharsetCode(), c.code) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                               << (c.lang ? c.lang : "-");
    }
}

} // namespace
