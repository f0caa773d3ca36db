// Mail date reading on arbitrary text: no crash, a date within the calendar,
// and what is written as a mail date reads back as the same date.
#include "DateUtils.h"
#include "IdGlobal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A zone with daylight saving, so that the offset of each date matters.
    setenv("TZ", "Europe/Prague", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string rest = input;
    const TDateTime value = ParseMailDate(rest);
    if (rest.size() > input.size())
        __builtin_trap();
    if (value != 0 && !(value >= EncodeDate(1, 1, 1) && value < EncodeDate(9999, 12, 31) + 1))
        __builtin_trap();

    const TDateTime local = MailDateToLocal(input);
    if (!std::isfinite(local) || std::fabs(local - value) > 2.0)
        __builtin_trap();
    const TDateTime zone = ParseZoneOffset(input);
    if (!(std::fabs(zone) < 1.0))
        __builtin_trap();

    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(value, year, month, day);
    // Two-digit years and 1900 are read back differently by design.
    if (value != 0 && year >= 100 && year != 1900) {
        std::string written = FormatMailDate(value, false);
        if (std::fabs(ParseMailDate(written) - value) > 1.0 / SecondsPerDay)
            __builtin_trap();
    }
    return 0;
}
