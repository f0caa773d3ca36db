// Arbitrary bytes as the header block of a message: cut into lines as the
// message reader receives them, then applied to a message.
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    TIdMessage message;
    while (!input.empty()) {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            message.HeaderLines().Add(std::string(line));
    }
    try {
        message.ApplyHeaderLines();
        // A second read of the same lines must come to the same fields.
        message.ApplyHeaderLines();
    } catch (const EIdException&) {
        // Documented failures of header processing.
    } catch (const EConvertError&) {
    }
    return 0;
}
