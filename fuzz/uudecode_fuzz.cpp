// Uudecoding of any line never fails and never gives more than its length
// character announces; encoded lines of any bytes decode back to them.
#include "IdCoderUUE.h"
#include "LineRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TIdDecoderUUE decoder;
    TMemoryStream decoded;
    decoder.DecodeTextTo(input, decoded);
    const std::uint8_t lengthCharacter = size == 0 ? '`' : data[0] == ' ' ? '`' : data[0];
    if (decoded.Size() > UUEDecodeTable[lengthCharacter])
        __builtin_trap();

    TIdEncoderUUE encoder;
    TrapUnlessLinesDecodeBack(encoder, decoder, input);
    return 0;
}
