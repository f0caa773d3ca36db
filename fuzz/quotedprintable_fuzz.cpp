// Quoted-printable decoding of any text never fails and never gives more
// bytes than the text has; a text whose line breaks are CR LF pairs, encoded
// and read back line by line, comes back as it was.
#include "IdCoderQuotedPrintable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TIdDecoderQuotedPrintable decoder;
    TMemoryStream decoded;
    decoder.DecodeTextTo(input, decoded);
    if (decoded.Size() > static_cast<int64_t>(size))
        __builtin_trap();

    // Every LF of the input becomes a CR LF, every CR goes, and the text
    // ends with a line break, as the lines of a text part do.
    std::string text;
    for (char c : input) {
        if (c == '\n')
            text += "\r\n";
        else if (c != '\r')
            text += c;
    }
    text += "\r\n";

    TIdEncoderQuotedPrintable encoder;
    const std::string encoded = encoder.EncodeTextBytes(text);
    TMemoryStream roundTrip;
    for (size_t start = 0; start < encoded.size();) {
        size_t end = encoded.find("\r\n", start);
        if (end == std::string::npos)
            end = encoded.size();
        decoder.DecodeTextTo(encoded.substr(start, end - start) + "\r\n", roundTrip);
        start = end + 2;
    }
    if (roundTrip.Data() != text)
        __builtin_trap();
    return 0;
}
