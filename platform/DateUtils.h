// The date-time of the system: days since 30 December 1899, the time of day as
// the fraction, counted forward from the start of its day also before that
// date (-0.25 is 29 December 1899 18:00). Composition fails with
// EConvertError as the run-time library's does.
#pragma once

#include <cstdint>
#include <ctime>

using TDateTime = double;

constexpr double SecondsPerDay = 86400.0;
// 1 January 1970 as a TDateTime.
constexpr TDateTime UnixDateDelta = 25569.0;

bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value);
// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

TDateTime UnixToDateTime(std::time_t seconds);
std::time_t DateTimeToUnix(TDateTime value);

// The current local time.
TDateTime Now();
