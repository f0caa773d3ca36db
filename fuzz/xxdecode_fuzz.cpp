// Xxdecoding of any line never fails and never gives more than its length
// character announces; encoded lines of any bytes decode back to them.
#include "IdCoderXXE.h"
#include "LineRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TIdDecoderXXE decoder;
    TMemoryStream decoded;
    decoder.DecodeTextTo(input, decoded);
    if (size > 0 && decoded.Size() > XXEDecodeTable[data[0]])
        __builtin_trap();

    TIdEncoderXXE encoder;
    TrapUnlessLinesDecodeBack(encoder, decoder, input);
    return 0;
}
