/*
 * Checks the date and time serial numbers: whole days counted from 30 December 1899 with the time
 * of day as the fraction, the calendar limits of years 1 to 9999, splitting a value back into its
 * parts, values before day 0 included, the day of the week, and conversion to and from Unix
 * seconds.
 */
#include "DateUtils.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DateUtilsTest, EpochAndKnownDays)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    // Day 0 is 30 December 1899, so 1 January 1900 is two days later.
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_DOUBLE_EQ(EncodeDate(9999, 12, 31), 2958465.0);
}

TEST(DateUtilsTest, CompositionFailsOutsideTheCalendar)
{
    EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2004, 2, 29));
    // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2004 has one.
    EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
    EXPECT_THROW(EncodeDate(2003, 0, 1), EConvertError);
    EXPECT_THROW(EncodeDate(2003, 1, 32), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    try {
        EncodeDate(2003, 13, 1);
        FAIL() << "month 13 accepted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
}

TEST(DateUtilsTest, DecodeRoundTrips)
{
    TDateTime value = EncodeDate(1994, 11, 6) + EncodeTime(8, 49, 37, 0);
    int year, month, day, hour, minute, second, ms;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, ms);
    EXPECT_EQ(year, 1994);
    EXPECT_EQ(month, 11);
    EXPECT_EQ(day, 6);
    EXPECT_EQ(hour, 8);
    EXPECT_EQ(minute, 49);
    EXPECT_EQ(second, 37);
    // Days of the week run from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(DayOfWeek(value), 1); // a Sunday
    EXPECT_EQ(DayOfWeek(0), 7);     // 1899-12-30 was a Saturday
}

// A date before 30 December 1899 plus a time of day, or a moment shifted
// across that date by a zone offset, splits back into the same day and time.
TEST(DateUtilsTest, ValuesBeforeTheEpochSplitIntoTheirDayAndTime)
{
    // For a negative value the day is the one below it and the time counts on from that day's
    // midnight: -5/24, five hours before day 0, is 29 December at 24 - 5 = 19:00, and its
    // milliseconds come out 0.
    struct {
        TDateTime value;
        int year, month, day, hour, minute, second, dayOfWeek;
    } const cases[] = {
        {EncodeDate(1850, 1, 1) + EncodeTime(12, 0, 0, 0), 1850, 1, 1, 12, 0, 0, 3},
        {-5.0 / 24, 1899, 12, 29, 19, 0, 0, 6},
        {EncodeDate(1899, 12, 29) + EncodeTime(23, 59, 59, 0), 1899, 12, 29, 23, 59, 59, 6},
        {EncodeDate(1, 1, 1) + EncodeTime(0, 0, 1, 0), 1, 1, 1, 0, 0, 1, 2},
        {EncodeDate(1899, 12, 31) - 2.0 / 24, 1899, 12, 30, 22, 0, 0, 7},
    };
    for (const auto& c : cases) {
        int year, month, day, hour, minute, second, ms;
        DecodeDate(c.value, year, month, day);
        DecodeTime(c.value, hour, minute, second, ms);
        EXPECT_EQ((std::vector<int>{year, month, day, hour, minute, second, ms, DayOfWeek(c.value)}),
            (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second, 0, c.dayOfWeek}))
            << c.value;
    }
}

TEST(DateUtilsTest, UnixConversion)
{
    EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
    // 12363 days from 1970-01-01 to 2003-11-07 make 1068163200 seconds; 9 hours add 32400, giving
    // 1068195600.
    EXPECT_EQ(DateTimeToUnix(EncodeDate(2003, 11, 7) + EncodeTime(9, 0, 0, 0)), 1068195600);
}

} // namespace
