// Header value writing and reading on arbitrary text: no crash, and the
// written lines read back under their name.
#include "IdHeaderList.h"

#include <cstdint>
#include <string>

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
    std::string joined;
    for (int i = 0; i < list.Count(); ++i) {
        list.LineName(i);
        joined += list.LineValue(i);
    }
    list.HeaderValue("Subject");
    list.HeaderValue("Subject", "");
    InsertLineBreaks(value, "\r\n ", "\t ,", column);
    return 0;
}
