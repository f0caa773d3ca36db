// The table-driven core shared by base64, uuencode and xxencode: four
// characters of a 64-character alphabet stand for three bytes.
#pragma once

#include "IdCoder.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The value of every character code in an alphabet: its position (0 to 63),
// or NotInAlphabet. Codes 0 and 128 to 255 are never in an alphabet.
using TIdDecodeTable = std::array<std::uint8_t, 256>;
inline constexpr std::uint8_t NotInAlphabet = 255;

class TIdDecoder4to3 : public TIdDecoder {
public:
    static constexpr void BuildDecodeTable(std::string_view alphabet, TIdDecodeTable& table)
    {
        table.fill(NotInAlphabet);
        for (size_t position = 0; position < alphabet.size(); ++position)
            table[static_cast<std::uint8_t>(alphabet[position])] = static_cast<std::uint8_t>(position);
    }

    // Raises EIdException "Uneven size in DecodeToStream." when the length of
    // text is not a multiple of 4, before anything is written.
    void DecodeTextTo(std::string_view text, TStream& destination) override;

    // The three bytes of the four characters at group. A character outside
    // the alphabet counts 255, which also sets the two low bits of the place
    // above its own.
    std::array<std::uint8_t, 3> DecodeGroup(const char* group) const
    {
        const std::uint32_t value = (std::uint32_t{DecodeTable[static_cast<std::uint8_t>(group[0])]} << 18)
            | (std::uint32_t{DecodeTable[static_cast<std::uint8_t>(group[1])]} << 12)
            | (std::uint32_t{DecodeTable[static_cast<std::uint8_t>(group[2])]} << 6)
            | std::uint32_t{DecodeTable[static_cast<std::uint8_t>(group[3])]};
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
    }

    // In the third place of a group the fill character leaves one byte of
    // it, in the fourth two.
    char FillChar() const { return FFillChar; }
    void SetFillChar(char fillChar) { FFillChar = fillChar; }

protected:
    TIdDecoder4to3(const TIdDecodeTable& decodeTable, char fillChar) : DecodeTable(decodeTable), FFillChar(fillChar) {}

    TIdDecodeTable DecodeTable;

private:
    char FFillChar;
};

class TIdEncoder3to4 : public TIdEncoder {
public:
    // Raises EIdException "Uneven size in Encode." when count is neither a
    // multiple of 3 nor AllBytes, before anything is read.
    std::string EncodeFromStream(TStream& source, int count) override;

    // The four characters of three bytes.
    std::array<char, 4> EncodeGroup(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) const
    {
        return {FCodingTable[b1 >> 2], FCodingTable[((b1 & 3) << 4) | (b2 >> 4)],
            FCodingTable[((b2 & 15) << 2) | (b3 >> 6)], FCodingTable[b3 & 63]};
    }

    // Appends the encoding of count bytes to result, a short last group
    // padded with the fill character.
    void EncodeBlock(const std::uint8_t* bytes, size_t count, std::string& result) const;

    std::string_view CodingTable() const { return FCodingTable; }
    // Pads a short last group.
    char FillChar() const { return FFillChar; }
    void SetFillChar(char fillChar) { FFillChar = fillChar; }

protected:
    // codingTable must outlive the encoder (the alphabets are constants).
    TIdEncoder3to4(std::string_view codingTable, char fillChar) : FCodingTable(codingTable), FFillChar(fillChar) {}

    // The number of bytes a call with count encodes; checks count first.
    int64_t BytesToEncode(TStream& source, int count) const;
    // Reads count bytes from source and appends their encoding to result.
    void EncodeBytes(TStream& source, int64_t count, std::string& result) const;

private:
    std::string_view FCodingTable;
    char FFillChar;
};
