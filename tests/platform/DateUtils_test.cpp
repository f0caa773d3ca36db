#include "DateUtils.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(DateUtilsTest, EpochAndKnownDays)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_DOUBLE_EQ(EncodeDate(9999, 12, 31), 2958465.0);
}

TEST(DateUtilsTest, CompositionFailsOutsideTheCalendar)
{
    EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2004, 2, 29));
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
    EXPECT_EQ(DayOfWeek(value), 1); // a Sunday
    EXPECT_EQ(DayOfWeek(0), 7);     // 1899-12-30 was a Saturday
}

TEST(DateUtilsTest, UnixConversion)
{
    EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(2003, 11, 7) + EncodeTime(9, 0, 0, 0)), 1068195600);
}

} // namespace
