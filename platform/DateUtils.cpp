/*
 * Converts between calendar dates, times of day and TDateTime day counts, using proleptic
 * Gregorian day arithmetic counted from 1970-01-01 and shifted by UnixEpochDays. The Try encoders
 * validate their input and return false when it is out of range, while the plain encoders throw
 * EConvertError instead. The decoders split a value into whole days and a fraction with floor, so
 * values before 1899-12-30 decode forward from the start of their day.
 */
#include "DateUtils.h"

#include "SysUtils.h"

#include <chrono>
#include <cmath>

namespace {

bool IsLeapYear(int year)
{
    // For example 2000 and 2024 are leap years, 1900 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexes by month - 1, so month must already lie in 1..12; TryEncodeDate checks that before
    // it calls.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1 January of year 1 to the given date (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil, relative to 0000-03-01.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    // Floors the division for negative years, so each 400-year era starts on its own boundary.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468; // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

constexpr int64_t UnixEpochDays = 25569; // 1970-01-01 minus 1899-12-30

// Whole days and the time of day of a date-time. Values are made by adding a
// time of day to a date and a zone offset to both, so they lie on one time
// line also before 1899-12-30: the day is the whole number at or below the
// value, and the time of day what the value holds beyond it.
void SplitDateTime(TDateTime value, int64_t& days, double& fraction)
{
    // For -0.25, floor gives -1 and the fraction 0.75, that is 18:00 of the day before.
    const double whole = std::floor(value);
    days = static_cast<int64_t>(whole);
    fraction = value - whole;
}

} // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& value)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // For 1970-01-01 the day count is 0, which gives 25569.0.
    value = static_cast<double>(DaysFromCivil(year, month, day) + UnixEpochDays);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0
        || millisecond > 999)
        return false;
    // For 12:00:00.000 this gives 43200000 / 86400000 = 0.5.
    value = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / (SecondsPerDay * 1000.0);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value))
        throw EConvertError("Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, value))
        throw EConvertError("Invalid argument to time encode");
    return value;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    int64_t days = 0;
    double fraction = 0;
    SplitDateTime(value, days, fraction);
    CivilFromDays(days - UnixEpochDays, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond)
{
    int64_t days = 0;
    double fraction = 0;
    SplitDateTime(value, days, fraction);
    auto ms = static_cast<int64_t>(std::llround(fraction * SecondsPerDay * 1000.0));
    // A fraction just below 1 can round up to a full day; the clamp keeps hour at 23 instead of
    // 24.
    if (ms >= 86400000)
        ms = 86399999;
    millisecond = static_cast<int>(ms % 1000);
    second = static_cast<int>(ms / 1000 % 60);
    minute = static_cast<int>(ms / 60000 % 60);
    hour = static_cast<int>(ms / 3600000);
}

int DayOfWeek(TDateTime value)
{
    // 1899-12-30 was a Saturday (7).
    int64_t days = static_cast<int64_t>(std::floor(value));
    // Shifts the count so that day 0 maps to 6 (Saturday); adding 7 keeps the remainder
    // non-negative before 1899-12-30, so day -1 gives 5 and the result 6, Friday.
    int64_t weekday = ((days - 1) % 7 + 7) % 7; // 0 = Sunday
    return static_cast<int>(weekday + 1);
}

TDateTime UnixToDateTime(std::time_t seconds)
{
    return UnixDateDelta + static_cast<double>(seconds) / SecondsPerDay;
}

std::time_t DateTimeToUnix(TDateTime value)
{
    // Rounds to the nearest second, so a millisecond part of 500 or more goes up.
    return static_cast<std::time_t>(std::llround((value - UnixDateDelta) * SecondsPerDay));
}

TDateTime Now()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    // tm_gmtoff is the local zone's offset from UTC in seconds; adding it before the conversion
    // makes the result local time.
    localtime_r(&seconds, &local);
    // The milliseconds within the current second, added as a day fraction because time_t drops
    // them.
    const double millis = static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return UnixToDateTime(seconds + local.tm_gmtoff) + millis / (SecondsPerDay * 1000.0);
}
