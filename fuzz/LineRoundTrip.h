// The round trip the line codecs' fuzz targets share: any bytes, encoded 45
// to a line, decode back to the same bytes.
#pragma once

#include "IdCoder.h"

#include <string>
#include <string_view>

inline void TrapUnlessLinesDecodeBack(TIdEncoder& encoder, TIdDecoder& decoder, std::string_view input)
{
    TMemoryStream source;
    source.SetData(std::string(input));
    TMemoryStream roundTrip;
    while (source.Position() < source.Size())
        decoder.DecodeTextTo(encoder.EncodeFromStream(source, 45), roundTrip);
    if (roundTrip.Data() != input)
        __builtin_trap();
}
