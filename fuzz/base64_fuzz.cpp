// Base64 decoding of any text: it decodes or raises the uneven-size error
// with nothing written, and encoding any bytes decodes back to them.
#include "IdCoderMIME.h"
#include "IdException.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TIdDecoderMIME decoder;
    TMemoryStream decoded;
    try {
        decoder.DecodeTextTo(input, decoded);
        const auto groups = static_cast<int64_t>(size / 4);
        if (size % 4 != 0 || decoded.Size() < groups || decoded.Size() > 3 * groups)
            __builtin_trap();
    } catch (const EIdException&) {
        if (size % 4 == 0 || decoded.Size() != 0)
            __builtin_trap();
    }

    TIdEncoderMIME encoder;
    TMemoryStream roundTrip;
    decoder.DecodeTextTo(encoder.EncodeTextBytes(input), roundTrip);
    if (roundTrip.Data() != input)
        __builtin_trap();
    return 0;
}
