// Names for the cases of parameterised tests: short, stable and readable,
// since a failure and the skip list name each case by it. A table whose
// rows carry a name uses it; a table keyed by a text or a number names each
// row by it:
//
//     INSTANTIATE_TEST_SUITE_P(Table, DateTest, testing::Values(...), NameByText(&DateCase::text));
//     INSTANTIATE_TEST_SUITE_P(Ports, BadPortTest, testing::Values(0, -1), NameByNumber("Port"));
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

// The text as a test name: letters and digits stay; "-" that begins the
// text or follows a blank and comes before a digit or "$" is "minus", "+" is "plus", "$" is "dollar", a "," that ends the text
// is "comma"; every other run of
// characters becomes one "_"; blanks at either end are "Blank", and an empty
// text is "Empty".
inline std::string CaseName(std::string_view text)
{
    if (text.empty())
        return "Empty";
    std::string name;
    const auto separate = [&] {
        if (!name.empty() && name.back() != '_')
            name += '_';
    };
    if (std::isspace(static_cast<unsigned char>(text.front())))
        name = "Blank_";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (std::isalnum(c)) {
            name += static_cast<char>(c);
        } else if (c == '-' && (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))
            && (std::isdigit(static_cast<unsigned char>(next)) || next == '$')) {
            separate();
            name += "minus";
        } else if (c == '+') {
            separate();
            name += "plus";
        } else if (c == '$') {
            name += "dollar";
        } else if (c == ',' && next == '\0') {
            separate();
            name += "comma";
        } else {
            separate();
        }
    }
    if (std::isspace(static_cast<unsigned char>(text.back())))
        name += name.back() == '_' ? "Blank" : "_Blank";
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "Punctuation" : name;
}

// Names each case by one of its text fields, after a word where the texts
// are numbers ("Text_minus17").
template <class Case, class Text>
auto NameByText(Text Case::*field, std::string word = {})
{
    return [field, word](const testing::TestParamInfo<Case>& param) {
        return (word.empty() ? "" : word + "_") + CaseName(param.param.*field);
    };
}

// Names each case, a number, by a word and the number ("Port_minus1").
inline auto NameByNumber(std::string word)
{
    return [word](const auto& param) { return word + "_" + CaseName(std::to_string(param.param)); };
}

// Names each case by its label field, a text that is already a test name.
struct CaseLabel {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const
    {
        return row.param.label;
    }
};

// Names each case by its printed form (its PrintTo), for rows whose PrintTo
// says what they test.
struct NameByPrintTo {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const
    {
        return CaseName(testing::PrintToString(param.param));
    }
};
