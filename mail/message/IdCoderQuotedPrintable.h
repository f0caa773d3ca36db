// Quoted-printable, the MIME transfer encoding of mostly readable text.
#pragma once

#include "IdCoder.h"

// Decodes one line as the MIME part decoder hands it over, with CR LF
// appended: a line ending in "=" runs on into the next one, blanks and TABs at
// the end of a line are dropped, "=" with two hexadecimal digits is a byte.
class TIdDecoderQuotedPrintable : public TIdDecoder {
public:
    void DecodeTextTo(std::string_view text, TStream& destination) override;
};

// Encodes text for lines of at most 75 characters; CR and LF of the data pass
// as they are, an LF ending the encoded line, and "=" followed by CR LF
// breaks a longer line.
class TIdEncoderQuotedPrintable : public TIdEncoder {
public:
    std::string EncodeFromStream(TStream& source, int count) override;
};
