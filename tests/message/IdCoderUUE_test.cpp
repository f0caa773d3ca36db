/*
 * Checks the UU encoding. Its 64-character table starts with the back quote, then runs from '!' to
 * '_'. The decoder reads one line per call, and the line's first character announces its byte
 * count. The encoder makes such a line from at most 63 bytes of a source stream. Decoding writes
 * no more than the announced count and no more than the line's characters hold, and it skips a
 * line whose length character is outside the alphabet. The round trip decodes each encoded line
 * three ways: as written, with back quotes turned into blanks, and with trailing blanks cut.
 */
#include "IdCoderUUE.h"

#include "CoderTestSupport.h"
#include "IdException.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(UUECodingTableTest, BackQuoteThenExclamationToUnderscoreInCodeOrder)
{
    // Code 0 is the back quote and code n from 1 to 63 is the character 32 + n, so '!' is 1 and
    // '_' is 63. The blank is absent from this decode table, though the decode cases read it as
    // zero.
    ASSERT_EQ(UUECodingTable.size(), 64u);
    EXPECT_EQ(UUECodingTable[0], '`');
    for (size_t position = 1; position < 64; ++position)
        EXPECT_EQ(UUECodingTable[position], static_cast<char>(32 + position));
    for (size_t position = 0; position < 64; ++position)
        EXPECT_EQ(UUEDecodeTable[static_cast<std::uint8_t>(UUECodingTable[position])], position);
    EXPECT_EQ(UUEDecodeTable[' '], NotInAlphabet);
    EXPECT_EQ(UUEDecodeTable['a'], NotInAlphabet);
}

// The first character is the byte count, its code minus 32: '#' is 35 - 32 = 3 and '&' is 6. In
// "#0V T" the blank reads as 0, so 16, 54, 0 and 52 give 010000 110110 000000 110100, the bytes
// 0x43 0x60 0x34.
const DecodeCase UUEDecodeCases[] = {
    {"", ""},
    {"`", ""},
    {" ", ""}, // a blank is the zero digit, here the length 0
    {"#0V%T", "Cat"},
    {"#04)#", "ABC"},
    {"!>0``", "y"},
    {"!>0  ", "y"},
    {"!>0", "y"}, // the missing places are the fill places
    {"#0V%TXYZ", "Cat"}, // characters beyond the announced length are ignored
    {"#0V T", std::string("\x43\x60\x34", 3)},
    {"#0V", "C"}, // a short line gives the bytes its characters hold
    {"#0", ""}, // one character is less than a byte
    {"M", ""},
    {"#0V~T", "C"}, // a fill character in the third place keeps one byte of its group
    {"&0V%T0V%T", "CatCat"},
};

TEST(DecoderUUETest, DecodesTheTableOfCases)
{
    TIdDecoderUUE decoder;
    EXPECT_EQ(decoder.FillChar(), '~');
    ExpectDecodesEachCase(decoder, UUEDecodeCases);
}

TEST(DecoderUUETest, EveryLengthCharacterGivesItsNumberOfBytes)
{
    TIdDecoderUUE decoder;
    // 63 bytes need 63 / 3 * 4 = 84 characters. The 84 'M' are therefore enough for every length
    // character, and the byte count equals the length code.
    const std::string body(84, 'M');
    for (size_t length = 0; length < 64; ++length) {
        const std::string line = UUECodingTable[length] + body;
        EXPECT_EQ(DecodeToString(decoder, line).size(), length) << line;
    }
}

// 'a' is outside the alphabet, so the whole line is skipped however many characters follow.
TEST(DecoderUUETest, LengthOutsideTheAlphabetSkipsTheLine)
{
    TIdDecoderUUE decoder;
    EXPECT_EQ(DecodeToString(decoder, "a"), "");
    EXPECT_EQ(DecodeToString(decoder, "a" + std::string(2000, '!')), "");
}

TEST(DecoderUUETest, ShortLinesWriteNoMoreThanTheyHold)
{
    // 30 KB of lines that announce 45 bytes each but hold one character.
    TIdDecoderUUE decoder;
    TMemoryStream destination;
    // Each round, "M" announces 45 bytes but holds none and "a" is skipped. "M!!" holds two
    // characters, 12 bits, which is one whole byte, so 10000 rounds give 10000 bytes.
    for (int line = 0; line < 10000; ++line) {
        decoder.DecodeTextTo("M", destination);
        decoder.DecodeTextTo("a", destination);
        decoder.DecodeTextTo("M!!", destination);
    }
    EXPECT_EQ(destination.Size(), 10000);
}

TEST(DecoderUUETest, OverlongLineKeepsOnlyWhatItAnnounces)
{
    TIdDecoderUUE decoder;
    // Of the 5000 characters after "Cat", none add bytes, since only three were announced.
    EXPECT_EQ(DecodeToString(decoder, "#0V%T" + std::string(5000, 'Q')), "Cat");
}

TEST(EncoderUUETest, EncodesLinesWithTheirLengthCharacter)
{
    TIdEncoderUUE encoder;
    // The back quote stands for zero, both as the length of an empty line and in fill places, as
    // "!>0``" shows.
    EXPECT_EQ(encoder.FillChar(), '`');
    EXPECT_EQ(encoder.CodingTable(), UUECodingTable);
    EXPECT_EQ(encoder.EncodeTextBytes("Cat"), "#0V%T");
    EXPECT_EQ(encoder.EncodeTextBytes("ABC"), "#04)#");
    EXPECT_EQ(encoder.EncodeTextBytes("y"), "!>0``");
    EXPECT_EQ(encoder.EncodeTextBytes(""), "`");
    EXPECT_EQ(TIdEncoder::EncodeOnce<TIdEncoderUUE>("Cat"), "#0V%T");
}

TEST(EncoderUUETest, FullLineAndEndOfSource)
{
    TIdEncoderUUE encoder;
    TMemoryStream source;
    source.SetData(RandomBytes(50, 3));
    // 'M' (77 - 32) announces 45 bytes, which take 60 characters after it, 61 in all. The next
    // call finds 5 bytes, announced by '%', and a call at the end gives only the zero length
    // character.
    const std::string line = encoder.EncodeFromStream(source, 45);
    EXPECT_EQ(line.size(), 61u);
    EXPECT_EQ(line[0], 'M');
    EXPECT_EQ(source.Position(), 45);
    EXPECT_EQ(encoder.EncodeFromStream(source, 45).substr(0, 1), "%");
    EXPECT_EQ(encoder.EncodeFromStream(source, 45), "`");
}

TEST(EncoderUUETest, MoreThan63BytesAreRefusedBeforeReading)
{
    TIdEncoderUUE encoder;
    TMemoryStream source;
    source.SetData(RandomBytes(100, 4));
    // '_' announces 63 bytes, the most one length character can hold.
    EXPECT_EQ(encoder.EncodeFromStream(source, 63)[0], '_');
    source.SetPosition(0);
    // With 100 bytes available, 66 and AllBytes are refused and the source stays at 0.
    for (int count : {66, TIdEncoder::AllBytes}) {
        try {
            encoder.EncodeFromStream(source, count);
            ADD_FAILURE() << count;
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), "Line too long in Encode.");
        }
        EXPECT_EQ(source.Position(), 0);
    }
    source.SetPosition(90);
    // Only 10 bytes remain at position 90, so the count of 66 takes those 10, announced by '*' (42
    // - 32).
    EXPECT_EQ(encoder.EncodeFromStream(source, 66)[0], '*');
    source.SetPosition(0);
    // A count of 4 is refused as well, with the source left unread.
    EXPECT_THROW(encoder.EncodeFromStream(source, 4), EIdException);
    EXPECT_EQ(source.Position(), 0);
}

TEST(UUERoundTripTest, RandomBytesOfEveryLengthUpTo200)
{
    TIdEncoderUUE encoder;
    TIdDecoderUUE decoder;
    for (size_t length = 0; length <= 200; ++length) {
        const std::string bytes = RandomBytes(length, static_cast<std::uint32_t>(1000 + length));
        TMemoryStream exact;
        TMemoryStream blanks;
        // Each line is a copy, so the blank substitution and cut below touch only this loop's
        // text.
        for (std::string line : EncodeLines(encoder, bytes, 45)) {
            EXPECT_LE(line.size(), 61u);
            TMemoryStream lineBytes;
            decoder.DecodeTextTo(line, lineBytes);
            decoder.DecodeTextTo(line, exact);
            // Older encoders wrote the zero digit as a blank, and mail
            // systems cut blanks at the end of lines: a cut line gives the
            // bytes its characters still hold.
            std::replace(line.begin(), line.end(), '`', ' ');
            decoder.DecodeTextTo(line, blanks);
            // A line of blanks only, such as a zero-length line after substitution, is emptied
            // because npos + 1 wraps to 0.
            line.erase(line.find_last_not_of(' ') + 1);
            TMemoryStream cut;
            decoder.DecodeTextTo(line, cut);
            // A cut line may lose trailing bytes, but the ones it still gives match the uncut
            // line.
            EXPECT_TRUE(lineBytes.Data().starts_with(cut.Data())) << length;
        }
        EXPECT_EQ(exact.Data(), bytes) << length;
        // Blanks in place of back quotes, length characters included, decode to the same bytes.
        EXPECT_EQ(blanks.Data(), bytes) << length;
    }
}

} // namespace
