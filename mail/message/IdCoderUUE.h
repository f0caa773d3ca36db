// Uuencode: lines that begin with a character telling how many bytes they hold.
#pragma once

#include "IdCoder3to4.h"

// The back-quote stands for 0, then "!" to "_" in code order for 1 to 63.
inline constexpr std::string_view UUECodingTable = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
extern const TIdDecodeTable UUEDecodeTable;

// Decodes one line: its first character gives the number of bytes n, the
// characters that n needs follow (any beyond them are ignored). A line
// shorter than n needs gives the bytes its characters hold; a length
// character outside the alphabet makes the line one to skip.
class TIdDecoderUUEBase : public TIdDecoder4to3 {
public:
    void DecodeTextTo(std::string_view text, TStream& destination) override;

protected:
    TIdDecoderUUEBase(const TIdDecodeTable& decodeTable, char fillChar);

};

// "~" is no character of the alphabet: the part decoder skips a line that
// holds it alone.
class TIdDecoderUUE : public TIdDecoderUUEBase {
public:
    TIdDecoderUUE() : TIdDecoderUUEBase(UUEDecodeTable, '~') {}
    // Blanks are read as back-quotes, the zero digit that older encoders wrote as a blank.
    void DecodeTextTo(std::string_view text, TStream& destination) override;
};

// A line of at most 63 bytes, after the character that tells their number.
class TIdEncoderUUEBase : public TIdEncoder3to4 {
public:
    // Raises EIdException "Line too long in Encode." when more than 63 bytes
    // would be taken, before anything is read.
    std::string EncodeFromStream(TStream& source, int count) override;

protected:
    using TIdEncoder3to4::TIdEncoder3to4;
};

// Pads with the back-quote, the zero digit.
class TIdEncoderUUE : public TIdEncoderUUEBase {
public:
    TIdEncoderUUE() : TIdEncoderUUEBase(UUECodingTable, UUECodingTable[0]) {}
};
