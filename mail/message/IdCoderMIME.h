// Base64, the MIME transfer encoding of binary parts.
#pragma once

#include "IdCoder3to4.h"

inline constexpr std::string_view Base64CodingTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
extern const TIdDecodeTable Base64DecodeTable;

// "=" fills the places of bytes a last group lacks.
class TIdDecoderMIME : public TIdDecoder4to3 {
public:
    TIdDecoderMIME() : TIdDecoder4to3(Base64DecodeTable, '=') {}
};

class TIdEncoderMIME : public TIdEncoder3to4 {
public:
    TIdEncoderMIME() : TIdEncoder3to4(Base64CodingTable, '=') {}
};
