// What a test needs of the machine beyond the build: a Dovecot server, the
// corpus of real messages, Debian's fpc-source. A test states each need with
//
//     KV_REQUIRE(condition, "why the test cannot run without it");
//
// in its body or its fixture's SetUp. Where the condition is false the test
// is skipped, and the reason shows in its output and in the summary of
// skipped tests that scripts/test.sh prints. With KV_REQUIRE_ALL=1 in the
// environment, as .ci/run sets it because CI has everything, the test fails
// with that reason instead. A check that needs a user other than root is no
// prerequisite: run it in a child that drops its privileges (Child.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

inline bool RequireAll()
{
    const char* value = std::getenv("KV_REQUIRE_ALL");
    return value != nullptr && std::string_view(value) == "1";
}

#define KV_REQUIRE(condition, reason)                                                                        \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            const std::string kvReason = (reason);                                                           \
            if (RequireAll())                                                                                \
                GTEST_FAIL() << "KV_REQUIRE_ALL=1, but " << kvReason;                                        \
            else                                                                                             \
                GTEST_SKIP() << kvReason;                                                                    \
        }                                                                                                    \
    } while (false)
