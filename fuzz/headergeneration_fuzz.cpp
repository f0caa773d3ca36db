// The header lines built for sending from arbitrary field values: no line is
// empty or blanks alone (which would end the header block), none holds a CR,
// LF or NUL or more than 998 octets, and the header names are those of the
// fields that have a value, so that no value adds a header.
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fields are separated by the byte 1.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    for (size_t start = 0; fields.size() < 5;) {
        const size_t end = std::min(input.find('\x01', start), input.size());
        fields.emplace_back(start < input.size() ? input.substr(start, end - start) : std::string_view());
        start = end + 1;
    }
    TIdMessage message;
    message.SetSubject(fields[0]);
    message.From().SetName(fields[1]);
    message.From().SetAddress("from@example.cz");
    message.Recipients().Add().SetName(fields[2]);
    message.Recipients().Items(0).SetAddress("to@example.cz");
    message.SetOrganization(fields[3]);
    message.ExtraHeaders().HeaderValue("X-Note", fields[4]);
    message.ExtraHeaders().Add("X-Raw: " + fields[4]);
    const auto lines = message.BuildHeaderLines();

    std::vector<std::string> expected{"From"};
    if (!fields[0].empty())
        expected.push_back("Subject");
    expected.push_back("To");
    if (!fields[3].empty())
        expected.push_back("Organization");
    expected.insert(expected.end(), {"Date", "X-Priority", "X-Library"});
    if (!fields[4].empty())
        expected.push_back("X-Note");
    expected.push_back("X-Raw");
    std::vector<std::string> names;
    for (const std::string& line : *lines) {
        if (line.size() > 998 || line.find_first_not_of(" \t") == std::string::npos
            || line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            __builtin_trap();
        if (line[0] != ' ' && line[0] != '\t')
            names.push_back(line.substr(0, line.find(':')));
    }
    if (names != expected)
        __builtin_trap();
    return 0;
}
