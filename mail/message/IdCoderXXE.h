// Xxencode: uuencode's line format over an alphabet of letters, digits, "+" and "-".
#pragma once

#include "IdCoderUUE.h"

inline constexpr std::string_view XXECodingTable = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
extern const TIdDecodeTable XXEDecodeTable;

// Blanks are not converted: in an xxencoded line a blank lies outside the alphabet.
class TIdDecoderXXE : public TIdDecoderUUEBase {
public:
    TIdDecoderXXE() : TIdDecoderUUEBase(XXEDecodeTable, '~') {}
};

// Pads with "+", the zero digit.
class TIdEncoderXXE : public TIdEncoderUUEBase {
public:
    TIdEncoderXXE() : TIdEncoderUUEBase(XXECodingTable, XXECodingTable[0]) {}
};
