// Any bytes as the body of a plain message read through the uuencode part
// decoder, as the message reader drives it. Reading either succeeds or raises
// one of the system's exceptions, and never gives more than a length
// character can announce for each byte read.
#include "../tests/message/PartReadingSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A server always ends the message with the end line.
    std::string text(reinterpret_cast<const char*>(data), size);
    text += "\r\n.\r\n";
    const size_t length = text.size();
    TMemoryStream source;
    source.SetData(std::move(text));
    TIdMessage message;
    try {
        size_t decoded = 0;
        for (const TReadPart& part : ReadMessageBody(message, source))
            decoded += part.Data.size();
        if (decoded > 128 * length)
            __builtin_trap();
    } catch (const Exception&) {
        // The system's own exceptions are how a bad message is reported.
    }
    return 0;
}
