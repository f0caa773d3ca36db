/*
 * Checks the Base64 decoder and encoder against tables of fixed cases, against every code outside
 * the alphabet, and against each other on random data. Decoding writes into a memory stream at its
 * current position, one call per text. It refuses a text whose length is not a multiple of four,
 * and writes nothing when it does. Encoding takes a count of bytes from a source stream and
 * refuses a count that is not a multiple of three before it reads. The round trips feed the
 * encoder's output back to the decoder, both whole and in lines of at most 76 characters.
 */
#include "IdCoderMIME.h"

#include "CoderTestSupport.h"
#include "IdException.h"
#include "IdReadMemoryStream.h"

#include <gtest/gtest.h>

namespace {

// Each pair is the input text, then the expected bytes. For "QUJD" the codes 16, 20, 9 and 3 give
// the bits 010000 010100 001001 000011, which regroup into 0x41 0x42 0x43, "ABC".
const DecodeCase Base64DecodeCases[] = {
    {"", ""},
    {"QUJD", "ABC"},
    {"QUI=", "AB"},
    {"QQ==", "A"},
    {"QQ=A", "A"}, // the third place decides first
    {"QUJDRA==", "ABCD"},
    {"QQ==QUI=", "AAB"}, // decoding goes on after a fill group
    {"=UJD", "\xFD\x42\x43"}, // a fill character in the first place is read through the table
    {"*AAA", std::string("\xFC\x00\x00", 3)},
    {"A*AA", std::string("\x0F\xF0\x00", 3)},
    {"AA*A", std::string("\x00\x3F\xC0", 3)},
    {"AAA*", std::string("\x00\x00\xFF", 3)},
    {"////", "\xFF\xFF\xFF"},
};

TEST(DecoderMIMETest, DecodesTheTableOfCases)
{
    TIdDecoderMIME decoder;
    ExpectDecodesEachCase(decoder, Base64DecodeCases);
}

// A code outside the alphabet reads as eight one bits, laid in at its place's six-bit offset of
// the 24-bit group. In the second place, 0xFF shifted left by 12 gives 0x0F 0xF0 0x00. In the
// first place, the bits above 24 fall away and leave 0xFC 0x00 0x00.
TEST(DecoderMIMETest, EveryCodeOutsideTheAlphabetCountsAllOnes)
{
    TIdDecoderMIME decoder;
    const std::string expected[] = {std::string("\xFC\x00\x00", 3), std::string("\x0F\xF0\x00", 3),
        std::string("\x00\x3F\xC0", 3), std::string("\x00\x00\xFF", 3)};
    for (int code = 0; code < 256; ++code) {
        // Only codes that are neither in the coding table nor the fill character are tried, each
        // in all four places of an otherwise zero group.
        if (Base64CodingTable.find(static_cast<char>(code)) != std::string_view::npos || code == '=')
            continue;
        for (size_t place = 0; place < 4; ++place) {
            std::string text = "AAAA";
            text[place] = static_cast<char>(code);
            EXPECT_EQ(Hex(DecodeToString(decoder, text)), Hex(expected[place])) << "code " << code << " place " << place;
        }
    }
}

// A length that is not a multiple of four raises before anything is written. A trailing blank
// therefore fails like a dropped fill character.
TEST(DecoderMIMETest, UnevenTextRaisesAndWritesNothing)
{
    TIdDecoderMIME decoder;
    for (const char* text : {"QUJ", "QUJD ", "Q", "QUJDRA="}) {
        TMemoryStream destination;
        try {
            decoder.DecodeTextTo(text, destination);
            ADD_FAILURE() << text;
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), "Uneven size in DecodeToStream.");
        }
        EXPECT_EQ(destination.Size(), 0) << text;
    }
}

TEST(DecoderMIMETest, WritesAtTheDestinationsPositionAndCallsStandAlone)
{
    TIdDecoderMIME decoder;
    TMemoryStream destination;
    destination.WriteText("0123456789");
    // The destination keeps its bytes. "QUI=" overwrites '2' and '3' with "AB", and the second
    // call carries nothing over from the first and puts "C" over '4', so the rest stays as it was.
    destination.SetPosition(2);
    decoder.DecodeTextTo("QUI=", destination);
    decoder.DecodeTextTo("Qw==", destination);
    EXPECT_EQ(destination.Data(), "01ABC56789");
}

TEST(DecoderMIMETest, FillCharacterCanBeChanged)
{
    TIdDecoderMIME decoder;
    EXPECT_EQ(decoder.FillChar(), '=');
    decoder.SetFillChar('*');
    // With '=' outside the alphabet, "QQ==" reads as 16<<18 | 16<<12 | 0xFF<<6 | 0xFF = 0x413FFF,
    // which gives the bytes 0x41 0x3F 0xFF.
    EXPECT_EQ(DecodeToString(decoder, "QQ**"), "A");
    // "=" is then an ordinary character outside the alphabet.
    EXPECT_EQ(Hex(DecodeToString(decoder, "QQ==")), Hex(std::string("\x41\x3F\xFF", 3)));
}

TEST(DecoderMIMETest, WriteErrorOfTheDestinationPassesToTheCaller)
{
    TIdDecoderMIME decoder;
    // This destination refuses writes, and its EWriteError reaches the caller as that type.
    TIdReadMemoryStream destination("");
    EXPECT_THROW(decoder.DecodeTextTo("QUJD", destination), EWriteError);
}

// For "\xFB\xEF" the bits 11111011 11101111 regroup as 111110 111110 1111 plus two zero bits.
// These are the codes 62, 62 and 60, written "++8" and followed by one fill character.
const EncodeCase Base64EncodeCases[] = {
    {"", ""},
    {"A", "QQ=="},
    {"AB", "QUI="},
    {"ABC", "QUJD"},
    {"ABCD", "QUJDRA=="},
    {std::string("\x00\x00\x00", 3), "AAAA"},
    {"\xFF\xFF\xFF", "////"},
    {"\xFB\xEF", "++8="},
};

TEST(EncoderMIMETest, EncodesTheTableOfCases)
{
    TIdEncoderMIME encoder;
    ExpectEncodesEachCase(encoder, Base64EncodeCases);
    // EncodeOnce is called on the encoder type without an object and gives the same text as an
    // encoder instance.
    EXPECT_EQ(TIdEncoder::EncodeOnce<TIdEncoderMIME>("ABCD"), "QUJDRA==");
}

TEST(EncoderMIMETest, CountNotAMultipleOfThreeRaisesBeforeReading)
{
    TIdEncoderMIME encoder;
    TMemoryStream source;
    source.SetData("ABCDEFGH");
    source.SetPosition(1);
    // Counts that are not multiples of three raise, and the source stays at position 1, so the
    // check comes before any read.
    for (int count : {4, 1, 2, 58}) {
        try {
            encoder.EncodeFromStream(source, count);
            ADD_FAILURE() << count;
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), "Uneven size in Encode.");
        }
        EXPECT_EQ(source.Position(), 1);
    }
}

TEST(EncoderMIMETest, CountLimitsTheBytesTaken)
{
    TIdEncoderMIME encoder;
    TMemoryStream source;
    source.SetData(RandomBytes(110, 1));
    source.SetPosition(10);
    // 57 bytes are 19 groups of three, which give 76 characters and move the source from 10 to 67.
    // A count of 0 gives an empty text and no move.
    std::string line = encoder.EncodeFromStream(source, 57);
    EXPECT_EQ(line.size(), 76u);
    EXPECT_EQ(source.Position(), 67);
    EXPECT_EQ(encoder.EncodeFromStream(source, 0), "");
    EXPECT_EQ(source.Position(), 67);

    source.SetPosition(100);
    // Only 10 bytes remain after position 100, so a count of 57 takes those: three full groups and
    // one byte, 16 characters ending in two fill characters. At the end of the source the result
    // is empty.
    line = encoder.EncodeFromStream(source, 57);
    EXPECT_EQ(line.size(), 16u);
    EXPECT_EQ(line.substr(14), "==");
    EXPECT_EQ(source.Position(), 110);
    EXPECT_EQ(encoder.EncodeFromStream(source, 57), "");
}

TEST(EncoderMIMETest, ShortSourceRaisesTheReadError)
{
    // A stream that reports more bytes than it delivers.
    class TShortStream : public TMemoryStream {
    public:
        // This read reports nothing delivered while the stream's size says three bytes remain.
        int64_t ReadIntoBuffer(void*, int64_t) override { return 0; }
    };
    TIdEncoderMIME encoder;
    TShortStream source;
    source.SetData("ABC");
    EXPECT_THROW(encoder.EncodeFromStream(source, 3), EReadError);
}

TEST(Base64RoundTripTest, RandomBytesOfEveryLengthUpTo200)
{
    TIdEncoderMIME encoder;
    TIdDecoderMIME decoder;
    for (size_t length = 0; length <= 200; ++length) {
        const std::string bytes = RandomBytes(length, static_cast<std::uint32_t>(length));
        const std::string text = encoder.EncodeTextBytes(bytes);
        // Each started group of three bytes gives four characters; for example, 4 bytes give (4 +
        // 2) / 3 * 4 = 8.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(DecodeToString(decoder, text), bytes) << length;

        // As a part is sent and read: lines of 76 characters, one call each.
        TMemoryStream destination;
        // Each line goes to the decoder in its own call and appends to the same destination, which
        // must rebuild the bytes exactly.
        for (const std::string& line : EncodeLines(encoder, bytes, 57)) {
            EXPECT_LE(line.size(), 76u);
            decoder.DecodeTextTo(line, destination);
        }
        EXPECT_EQ(destination.Data(), bytes) << length;
    }
}

TEST(Base64RoundTripTest, TextLongerThanALine)
{
    TIdEncoderMIME encoder;
    TIdDecoderMIME decoder;
    const std::string bytes = RandomBytes(300000, 7);
    // 300000 bytes encode to 400000 characters in one text, far beyond a line, and decode in a
    // single call.
    EXPECT_EQ(DecodeToString(decoder, encoder.EncodeTextBytes(bytes)), bytes);
}

} // namespace
