// Header value writing and reading on arbitrary text: no crash; no line
// written is empty or longer than 998 octets; a plain value (printable words
// between single blanks, no comma or TAB, after which the folding adds a
// blank of its own, none too long for a line) reads back under its name as
// written; and taking the inserted breaks out of a text without line ends
// gives the text back.
#include "IdHeaderList.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool IsPlain(std::string_view value)
{
    if (value.empty() || value.front() == ' ' || value.back() == ' ' || value.find("  ") != std::string_view::npos)
        return false;
    for (char c : value)
        if (c < ' ' || c > '~' || c == ',')
            return false;
    // A word that no line can hold is cut, and reads back with a blank.
    for (size_t start = 0; start < value.size();) {
        const size_t end = std::min(value.find(' ', start), value.size());
        if (end - start > 900)
            return false;
        start = end + 1;
    }
    return true;
}

std::string WithoutBreaks(std::string text, std::string_view breakString)
{
    for (size_t at = text.find(breakString); at != std::string::npos; at = text.find(breakString, at))
        text.erase(at, breakString.size());
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the fold column, the rest is the value.
    const int column = data[0] % 100;
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);

    TIdHeaderList list;
    list.FoldColumn = column;
    list.Add("From: someone");
    list.HeaderValue("Subject", value);
    list.Add("To: other");
    if (list.HeaderValue("From") != "someone")
        __builtin_trap();
    if (IsPlain(value) && list.HeaderValue("Subject") != value)
        __builtin_trap();
    std::string joined;
    for (int i = 0; i < list.Count(); ++i) {
        list.LineName(i);
        joined += list.LineValue(i);
        if (list[i].size() > 998 || list[i].find_first_not_of(" \t") == std::string::npos)
            __builtin_trap();
    }
    list.HeaderValue("Subject");
    list.HeaderValue("Subject", "");
    const std::string folded = InsertLineBreaks(value, "\r\n ", "\t ,", column);
    if (value.find_first_of("\r\n") == std::string::npos && WithoutBreaks(folded, "\r\n ") != value)
        __builtin_trap();
    return 0;
}
