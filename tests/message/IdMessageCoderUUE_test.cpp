/*
 * Tests the uuencode/xxencode message decoder at three levels: recognising a "begin" line,
 * decoding a block body up to its "end", and reading whole messages in which each block becomes an
 * attachment. Table-driven parameterised suites feed CRLF lines, built with the part-decoder test
 * support helpers, to the decoder, and each case is named after its Name field. Block cases check
 * the decoded bytes, whether the message end was reached, that no following decoder is handed
 * back, and which lines remain unread in the source.
 */
#include "IdMessageCoderUUE.h"

#include "IdCoderUUE.h"
#include "IdCoderXXE.h"
#include "IdMessage.h"
#include "PartDecoderTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// ---- Recognising a block start

struct TBeginCase {
    const char* Name;
    const char* Line;
    // Whether DetectPartStart should hand back a decoder; when false, FileName is not checked.
    bool Starts;
    const char* FileName;
};

// By these cases, the mode after "begin " takes three characters, a leading blank allowed, and
// must be a positive number followed by one space, not a tab; everything after that space, blanks
// included, is the file name, which may be empty.
const TBeginCase BeginCases[] = {
    {"Plain", "begin 644 a.txt", true, "a.txt"},
    {"Capitals", "BEGIN 644 a.txt", true, "a.txt"},
    {"MixedCase", "Begin 600 x", true, "x"},
    {"FileNameWithBlanks", "begin 644 two  words ", true, "two  words "},
    {"EmptyFileName", "begin 644 ", true, ""},
    {"ModeWithLeadingBlank", "begin  12 x", true, "x"},
    {"FourDigitMode", "begin 0644 a.txt", false, ""},
    {"ZeroMode", "begin 000 a.txt", false, ""},
    {"NegativeMode", "begin -12 x", false, ""},
    {"ModeNotANumber", "begin abc x", false, ""},
    {"TabAfterMode", "begin 644\tx", false, ""},
    {"TabAfterBegin", "begin\t644 x", false, ""},
    {"TooShort", "begin 644", false, ""},
    {"OtherWord", "begun 644 x", false, ""},
};

class UUERecogniser : public testing::TestWithParam<TBeginCase> {};

TEST_P(UUERecogniser, KnowsBeginLines)
{
    const TBeginCase& c = GetParam();
    TIdMessage message;
    TIdMessageDecoderInfoUUE recogniser;
    // Lines that do not start a block give a null decoder instead of an exception.
    std::unique_ptr<TIdMessageDecoder> decoder = recogniser.DetectPartStart(message, c.Line);
    if (!c.Starts) {
        EXPECT_EQ(decoder, nullptr);
        return;
    }
    ASSERT_NE(dynamic_cast<TIdMessageDecoderUUE*>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->PartKind(), TIdPartKind::pkAttachment);
    EXPECT_EQ(decoder->PartFileName(), c.FileName);
    // The recogniser only reads the begin line, so the new decoder has no line source until the
    // caller sets one.
    EXPECT_EQ(decoder->LineSource(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lines, UUERecogniser, testing::ValuesIn(BeginCases),
    [](const testing::TestParamInfo<TBeginCase>& param) { return std::string(param.param.Name); });

TEST(UUERecogniser, ReadingTheHeaderKeepsKindAndName)
{
    TIdMessage message;
    TIdMessageDecoderInfoUUE recogniser;
    std::unique_ptr<TIdMessageDecoder> decoder = recogniser.DetectPartStart(message, "begin 644 a.txt");
    // Position 0 after ReadPartHeader shows the header read takes no lines, because kind and name
    // already came from the begin line.
    TMemoryStream& source = SetLines(*decoder, Lines({"#0V%T", "end"}));
    decoder->ReadPartHeader();
    EXPECT_EQ(decoder->PartKind(), TIdPartKind::pkAttachment);
    EXPECT_EQ(decoder->PartFileName(), "a.txt");
    EXPECT_EQ(source.Position(), 0);
}

// ---- Decoding a block

// The lines of data encoded by encoder, 45 bytes a line, as a block's body.
std::string EncodedBlock(TIdEncoder& encoder, const std::string& data)
{
    TMemoryStream source;
    source.SetData(data);
    std::string lines;
    // Each call takes up to 45 bytes, so 100 bytes give lines of 45, 45 and 10 bytes.
    while (source.Position() < source.Size())
        lines += encoder.EncodeFromStream(source, 45) + "\r\n";
    return lines;
}

// Doubles the dot that begins a line, as a server does on the way.
std::string DotStuffed(const std::string& lines)
{
    std::string stuffed;
    for (size_t start = 0; start < lines.size();) {
        // Every line here ends in "\r\n", so end is one past the current line's newline.
        const size_t end = lines.find('\n', start) + 1;
        if (lines[start] == '.')
            stuffed += '.';
        stuffed.append(lines, start, end - start);
        start = end;
    }
    return stuffed;
}

// Seeded generator, so the same seed yields the same bytes; XxencodeLowerCaseLength calls it twice
// with seed 3 and compares equal data.
std::string Bytes(size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

struct TBlockCase {
    const char* Name;
    std::string Lines;
    std::string Data;
    // True when the block ended on a lone "." or on the end of the source rather than on "end".
    bool MessageEnd;
    // The raw lines left in the source after decoding stops.
    std::string Unread;
};

std::vector<TBlockCase> BlockCases()
{
    TIdEncoderUUE uue;
    TIdEncoderXXE xxe;
    const std::string full = Bytes(100, 1);
    // 14 bytes make a uuencode length character of 32 + 14, which is '.', so the first line begins
    // with a dot for DotStuffed to double.
    const std::string fourteen = Bytes(14, 2);
    return {
        {"Uuencode", Lines({"#0V%T", "`", "end", "after"}), "Cat", false, "after\r\n"},
        {"UuencodeUnder45Bytes", Lines({"#04)#", "end"}), "ABC", false, ""},
        {"UuencodeFullLines", EncodedBlock(uue, full) + Lines({"`", "end"}), full, false, ""},
        {"XxencodeFullLines", EncodedBlock(xxe, full) + Lines({"+", "end"}), full, false, ""},
        {"XxencodeUnder45Bytes", Lines({"1Eq3o", "+", "end"}), "Cat", false, ""},
        {"XxencodeOneByte", Lines({"-EE++", "+", "end"}), "A", false, ""},
        {"XxencodeTwoBytes", Lines({"0G4Y+", "+", "end"}), "Hi", false, ""},
        {"UuencodeWithStrippedTrailingBlanks", Lines({"-2&5L;&\\L('=O<FQD(0", "end"}), "Hello, world!", false, ""},
        {"XxencodeLowerCaseLength", EncodedBlock(xxe, Bytes(40, 3)) + Lines({"end"}), Bytes(40, 3), false, ""},
        {"DotStuffedFirstLine", DotStuffed(EncodedBlock(uue, fourteen)) + Lines({"end"}), fourteen, false, ""},
        {"EndInAnyCase", Lines({"#0V%T", " END\t", "x"}), "Cat", false, "x\r\n"},
        {"FillLineSkipped", Lines({"#0V%T", "~", "end"}), "Cat", false, ""},
        {"BlankLinesSkipped", Lines({"#0V%T", "   ", "\t", "", "end"}), "Cat", false, ""},
        {"EmptyFirstLine", Lines({"", "#0V%T", "end"}), "Cat", false, ""},
        {"FirstLineEnd", Lines({"end", "x"}), "", false, "x\r\n"},
        {"WithoutEnd", Lines({"#0V%T", ".", "x"}), "Cat", true, "x\r\n"},
        {"FirstLineMessageEnd", Lines({".", "x"}), "", true, "x\r\n"},
        {"SourceEndsWithoutEnd", Lines({"#0V%T"}), "Cat", true, ""},
    };
}

class UUEBlock : public testing::TestWithParam<TBlockCase> {};

TEST_P(UUEBlock, IsDecodedUpToItsEnd)
{
    const TBlockCase& c = GetParam();
    // "f" is only the part's file name; decoding does not depend on it.
    TIdMessageDecoderUUE decoder("f");
    TDecodedBody body = DecodeBody(decoder, c.Lines);
    EXPECT_EQ(body.Data, c.Data);
    EXPECT_EQ(body.MessageEnd, c.MessageEnd);
    EXPECT_EQ(body.Next, nullptr);
    EXPECT_EQ(body.Unread, c.Unread);
}

INSTANTIATE_TEST_SUITE_P(Blocks, UUEBlock, testing::ValuesIn(BlockCases()),
    [](const testing::TestParamInfo<TBlockCase>& param) { return std::string(param.param.Name); });

struct TSchemeCase {
    const char* Name;
    const char* FirstLine;
};

class UUEUnknownScheme : public testing::TestWithParam<TSchemeCase> {};

TEST_P(UUEUnknownScheme, IsRefusedBeforeAnythingIsWritten)
{
    TIdMessageDecoderUUE decoder("f");
    // Only the bad first line should be consumed, leaving the valid data and "end" unread.
    TMemoryStream& source = SetLines(decoder, Lines({GetParam().FirstLine, "#0V%T", "end"}));
    TMemoryStream destination;
    // Preset to true so the check below shows the failed decode still set it to false.
    bool messageEnd = true;
    try {
        decoder.DecodeBodyTo(destination, messageEnd);
        FAIL() << "no exception";
    } catch (const EIdException& error) {
        EXPECT_STREQ(error.what(), "Unrecognized UUE encoding scheme.");
    }
    EXPECT_FALSE(messageEnd);
    EXPECT_EQ(destination.Size(), 0);
    EXPECT_EQ(Unread(source), Lines({"#0V%T", "end"}));
}

INSTANTIATE_TEST_SUITE_P(FirstLines, UUEUnknownScheme,
    testing::Values(TSchemeCase{"Brace", "{abc"}, TSchemeCase{"Tilde", "~"}, TSchemeCase{"ControlByte", "\x01xyz"},
        TSchemeCase{"HighByte", "\xC8" "abc"}, TSchemeCase{"Bar", "|"},
        TSchemeCase{"LowerCaseWithAnUuencodeLength", "Mabc"}, TSchemeCase{"XxencodeLengthOverOtherSigns", "h!!"},
        TSchemeCase{"LongerThanItsLengthAnnounces", "#0V%TXYZ"}),
    [](const testing::TestParamInfo<TSchemeCase>& param) { return std::string(param.param.Name); });

// ---- Whole messages

TEST(UUEMessage, EveryBlockBecomesItsOwnAttachment)
{
    TIdMessage message;
    // Text outside the blocks stays in the message body, and "end" is matched in any case, as in
    // the block suite.
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Subject: files", "", "Hello", "begin 644 cat.txt", "#0V%T", "`", "end", "between",
            "BEGIN 600 abc.txt", "#04)#", "END", "bye", "."}));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].Kind, TIdPartKind::pkAttachment);
    EXPECT_EQ(parts[0].FileName, "cat.txt");
    EXPECT_EQ(parts[0].Data, "Cat");
    EXPECT_EQ(parts[1].FileName, "abc.txt");
    EXPECT_EQ(parts[1].Data, "ABC");
    EXPECT_EQ(message.Body().Text(), Lines({"Hello", "between", "bye"}));
}

TEST(UUEMessage, BlockWithoutEndEndsTheMessage)
{
    TIdMessage message;
    std::vector<TReadPart> parts =
        ReadMessageText(message, Lines({"", "begin 644 cat.txt", "#0V%T", "#04)#", "."}));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Data, "CatABC");
    EXPECT_EQ(message.Body().Count(), 0);
}

} // namespace
