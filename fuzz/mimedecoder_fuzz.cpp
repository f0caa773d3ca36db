// Any bytes as a message read through the MIME part decoder: its header block
// sets the boundary and the transfer encoding, its body goes through the
// recognisers and decoders as the message reader drives them. Reading either
// succeeds or raises one of the system's exceptions.
#include "../tests/message/PartReadingSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A server always ends the message with the end line.
    std::string text(reinterpret_cast<const char*>(data), size);
    text += "\r\n.\r\n";
    TMemoryStream source;
    source.SetData(std::move(text));
    TIdMessage message;
    try {
        ReadWholeMessage(message, source);
    } catch (const Exception&) {
        // The system's own exceptions are how a bad message is reported.
    }
    return 0;
}
