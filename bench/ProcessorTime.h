// The processor time of this program, which a loaded machine disturbs less
// than its wall time.
#pragma once

#include <sys/resource.h>

// User and system time of this process so far, in seconds.
inline double ProcessorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
