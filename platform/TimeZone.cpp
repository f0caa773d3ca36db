/*
 * Reads the local UTC offset with localtime_r after tzset, so a changed TZ counts at each call.
 */
#include "TimeZone.h"

std::optional<long> SystemUtcOffsetAt(std::time_t instant)
{
    tzset();
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr)
        return std::nullopt;
    return local.tm_gmtoff;
}

std::optional<long> SystemUtcOffsetNow()
{
    return SystemUtcOffsetAt(std::time(nullptr));
}
