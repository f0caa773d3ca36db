// The system's time zone, from the TZ database as the C library reads it.
#pragma once

#include <ctime>
#include <optional>

// Seconds of local time minus UTC in force at the instant given, or nothing
// when the system cannot tell.
std::optional<long> SystemUtcOffsetAt(std::time_t instant);
std::optional<long> SystemUtcOffsetNow();
