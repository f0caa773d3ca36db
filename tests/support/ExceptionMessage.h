// The message of the exception an action raises, for tests that check the
// text a user is shown.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The message of the exception of type E that action raises; a failure of
// the test when it raises none.
template <class E>
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    ADD_FAILURE() << "no exception";
    return {};
}
