// Helpers shared by the codec tests: decoding into a fresh stream, bytes as
// hexadecimal, reproducible random bytes, and tables of decode and encode cases.
#pragma once

#include "Classes.h"
#include "IdCoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline std::string DecodeToString(TIdDecoder& decoder, std::string_view text)
{
    TMemoryStream destination;
    decoder.DecodeTextTo(text, destination);
    return destination.Data();
}

inline std::string Hex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += Digits[byte >> 4];
        text += Digits[byte & 15];
    }
    return text;
}

inline std::string RandomBytes(size_t length, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(generator));
    return bytes;
}

// Encodes the source in calls of count bytes until it is used up, as the
// attachment encoders do, one line per call.
inline std::vector<std::string> EncodeLines(TIdEncoder& encoder, std::string_view bytes, int count)
{
    TMemoryStream source;
    source.SetData(std::string(bytes));
    std::vector<std::string> lines;
    while (source.Position() < source.Size())
        lines.push_back(encoder.EncodeFromStream(source, count));
    return lines;
}

// A row of a decode table: the encoded text and the bytes it stands for.
struct DecodeCase {
    std::string text;
    std::string bytes;
};

// A row of an encode table: the bytes and the text they encode to.
struct EncodeCase {
    std::string bytes;
    std::string text;
};

inline void ExpectDecodesEachCase(TIdDecoder& decoder, std::span<const DecodeCase> cases)
{
    for (const auto& testCase : cases)
        EXPECT_EQ(Hex(DecodeToString(decoder, testCase.text)), Hex(testCase.bytes)) << testCase.text;
}

inline void ExpectEncodesEachCase(TIdEncoder& encoder, std::span<const EncodeCase> cases)
{
    for (const auto& testCase : cases)
        EXPECT_EQ(encoder.EncodeTextBytes(testCase.bytes), testCase.text) << Hex(testCase.bytes);
}
