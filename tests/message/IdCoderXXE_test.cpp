/*
 * Checks the XX encoding. It keeps the UU line form, a length character followed by groups of
 * four, but uses its own 64-character table in which '+' is zero. The decoder's fill character is
 * '~' and the encoder's is '+'. The round trip decodes 45-byte lines into one stream, one call
 * each.
 */
#include "IdCoderXXE.h"

#include "CoderTestSupport.h"
#include "IdException.h"

#include <gtest/gtest.h>

namespace {

// '+' announces 0 bytes, '-' one and '1' three. In "1Eq o" the blank reads as eight one bits laid
// into the group, which gives the middle byte 0x7F.
const DecodeCase XXEDecodeCases[] = {
    {"", ""},
    {"+", ""},
    {"1Eq3o", "Cat"},
    {"-EE++", "A"},
    {"-EE", "A"},
    {"-SE++", "y"},
    {"1Eq3oXYZ", "Cat"},
    {"1Eq o", "\x43\x7F\xF4"}, // a blank is an ordinary character outside the alphabet
    {"1Eq", "C"}, // a short line gives the bytes its characters hold
};

TEST(DecoderXXETest, DecodesTheTableOfCases)
{
    TIdDecoderXXE decoder;
    EXPECT_EQ(decoder.FillChar(), '~');
    ExpectDecodesEachCase(decoder, XXEDecodeCases);
}

TEST(DecoderXXETest, BlankLengthCharacterIsOutsideTheAlphabet)
{
    TIdDecoderXXE decoder;
    EXPECT_EQ(DecodeToString(decoder, " "), "");
    // A blank length character is outside the alphabet, so the whole line is skipped.
    EXPECT_EQ(DecodeToString(decoder, " 1Eq3o"), "");
    EXPECT_EQ(XXEDecodeTable[' '], NotInAlphabet);
}

TEST(EncoderXXETest, EncodesLinesWithTheirLengthCharacter)
{
    TIdEncoderXXE encoder;
    EXPECT_EQ(encoder.FillChar(), '+');
    EXPECT_EQ(encoder.EncodeTextBytes("Cat"), "1Eq3o");
    EXPECT_EQ(encoder.EncodeTextBytes("A"), "-EE++");
    EXPECT_EQ(encoder.EncodeTextBytes("y"), "-SE++");
    EXPECT_EQ(encoder.EncodeTextBytes(""), "+");
    EXPECT_EQ(TIdEncoder::EncodeOnce<TIdEncoderXXE>("Cat"), "1Eq3o");

    TMemoryStream source;
    source.SetData(RandomBytes(45, 5));
    const std::string line = encoder.EncodeFromStream(source, 45);
    EXPECT_EQ(line.size(), 61u);
    // 'h' announces 45 bytes. 64 bytes in one text are more than a line can announce, so the call
    // raises.
    EXPECT_EQ(line[0], 'h');
    EXPECT_THROW(encoder.EncodeTextBytes(std::string(64, 'x')), EIdException);
}

TEST(XXERoundTripTest, RandomBytesOfEveryLengthUpTo200)
{
    TIdEncoderXXE encoder;
    TIdDecoderXXE decoder;
    for (size_t length = 0; length <= 200; ++length) {
        const std::string bytes = RandomBytes(length, static_cast<std::uint32_t>(2000 + length));
        TMemoryStream destination;
        for (const std::string& line : EncodeLines(encoder, bytes, 45))
            decoder.DecodeTextTo(line, destination);
        EXPECT_EQ(destination.Data(), bytes) << length;
    }
}

} // namespace
