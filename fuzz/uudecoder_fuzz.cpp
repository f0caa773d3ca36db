// Any bytes as the body of a plain message read by the message reader, which
// hands uuencoded blocks to the uuencode part decoder. Reading either
// succeeds or raises one of the system's exceptions, and never gives more
// than a length character can announce for each byte read.
#include "../tests/support/MessageReading.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty header block, the body, and the end line a server always sends.
    std::string text = "\r\n";
    text.append(reinterpret_cast<const char*>(data), size);
    text += "\r\n.\r\n";
    const size_t length = text.size();
    TIdMessage message;
    try {
        size_t decoded = 0;
        for (const TReadPart& part : ReadMessageText(message, text))
            decoded += part.Data.size();
        if (decoded > 128 * length)
            __builtin_trap();
    } catch (const Exception&) {
        // The system's own exceptions are how a bad message is reported.
    }
    return 0;
}
