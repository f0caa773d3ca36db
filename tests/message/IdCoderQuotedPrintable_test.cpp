#include "IdCoderQuotedPrintable.h"

#include "CoderTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The MIME part decoder hands over each line with CR LF appended; most texts
// below are such lines.
const DecodeCase QuotedPrintableDecodeCases[] = {
    {"", ""},
    {"\r\n", "\r\n"},
    {"abc=\r\n", "abc"},
    {"abc\r\n", "abc\r\n"},
    {"a=3Db\r\n", "a=b\r\n"},
    {"a=3db\r\n", "a=b\r\n"},
    {"a=4\r\n", "a\x04\r\n"},
    {"a=0a=FF\r\n", "a\n\xFF\r\n"},
    {"a=G1\r\n", "aG1\r\n"},
    {"ab  \r\n", "ab\r\n"},
    {"ab \t \r \n", "ab\r\n"}, // the line breaks of the trailing run stay, in order
    {"ab\t=\r\n", "ab\t"},
    {"a=20b\r\n", "a b\r\n"},
    {"a=20\r\n", "a \r\n"},
    {"=20\n", " \r\n"},
    {"=20=20\r\n", "  \r\n"},
    {"=20\r\n\r\n", " \r\n\r\n"},
    {"=20x\r\n", " x\r\n"},
    {"=2 \r\n", "\x02\r\n"},
    {"a=\n\nb\r\n", "ab\r\n"}, // a soft break takes up to two line-break characters
    {"x=\r\ny", "xy"},
    {"abc=4", "abc\x04"},
    {"abc=", "abc"},
    {"=", ""},
    {"a==41\r\n", "aA\r\n"},
};

TEST(DecoderQuotedPrintableTest, DecodesTheTableOfCases)
{
    TIdDecoderQuotedPrintable decoder;
    ExpectDecodesEachCase(decoder, QuotedPrintableDecodeCases);
}

TEST(DecoderQuotedPrintableTest, LongTextWithTrailingBlanks)
{
    TIdDecoderQuotedPrintable decoder;
    const std::string body(10000, 'q');
    EXPECT_EQ(DecodeToString(decoder, body + "=3D" + body + " \t \r\n"), body + "=" + body + "\r\n");
}

TEST(DecoderQuotedPrintableTest, WritesAtTheDestinationsPosition)
{
    TIdDecoderQuotedPrintable decoder;
    TMemoryStream destination;
    destination.WriteText("0123456789");
    destination.SetPosition(3);
    decoder.DecodeTextTo("=41B=\r\n", destination);
    decoder.DecodeTextTo("  \r\n", destination);
    EXPECT_EQ(destination.Data(), "012AB\r\n789");
}

// The decode read plainly, character by character, to compare against.
std::string PlainDecode(std::string text)
{
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    size_t kept = text.size();
    std::string breaks;
    while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\t' || isBreak(text[kept - 1]))) {
        if (isBreak(text[kept - 1]))
            breaks.insert(breaks.begin(), text[kept - 1]);
        --kept;
    }
    text = text.substr(0, kept) + breaks;

    std::string output;
    size_t i = 0;
    const auto skipBreaks = [&] {
        for (int taken = 0; taken < 2 && i < text.size() && isBreak(text[i]); ++taken)
            ++i;
    };
    while (i < text.size()) {
        if (text[i] != '=') {
            output += text[i++];
            continue;
        }
        ++i;
        int value = 0;
        int digits = 0;
        while (digits < 2 && i < text.size() && hexValue(text[i]) >= 0) {
            value = value * 16 + hexValue(text[i++]);
            ++digits;
        }
        if (digits == 0) {
            skipBreaks();
        } else if (value == 32 && i < text.size() && isBreak(text[i])) {
            output += " \r\n";
            skipBreaks();
        } else {
            output += static_cast<char>(value);
        }
    }
    return output;
}

TEST(DecoderQuotedPrintableTest, AgreesWithAPlainReadingOnRandomTexts)
{
    static constexpr std::string_view Characters = "ab=3D0fG \t\r\n\xE9";
    TIdDecoderQuotedPrintable decoder;
    std::mt19937 generator(12);
    for (int round = 0; round < 20000; ++round) {
        std::string text(generator() % 40, ' ');
        for (char& c : text)
            c = Characters[generator() % Characters.size()];
        ASSERT_EQ(Hex(DecodeToString(decoder, text)), Hex(PlainDecode(text))) << text;
    }
}

const EncodeCase QuotedPrintableEncodeCases[] = {
    {"", ""},
    {"a=b", "a=3Db"},
    {"a \r\n", "a=20\r\n"},
    {"\xE9t\xE9", "=E9t=E9"},
    {"a\t\nb", "a=09\nb"},
    {std::string("\x00\x7F", 2), "=00=7F"},
    {"a b", "a b"},
    {"a\tb", "a\tb"},
    {" ", " "},
    {"~!", "~!"},
    {std::string(100, 'x'), std::string(72, 'x') + "=\r\n" + std::string(28, 'x')},
    {std::string(72, 'x'), std::string(72, 'x') + "="},
    {std::string(30, '='), [] {
         std::string text;
         for (int i = 0; i < 24; ++i)
             text += "=3D";
         text += "=\r\n";
         for (int i = 0; i < 6; ++i)
             text += "=3D";
         return text;
     }()},
    // A soft break never parts the CR from the LF of the data, and never
    // follows them: a line break of the data starts the next line afresh.
    {std::string(71, 'x') + "\r\ny", std::string(71, 'x') + "\r\ny"},
    {std::string(70, 'x') + "\r\n", std::string(70, 'x') + "\r\n"},
    {std::string(71, 'x') + "\r\n" + std::string(72, 'y'), std::string(71, 'x') + "\r\n" + std::string(72, 'y') + "="},
};

TEST(EncoderQuotedPrintableTest, EncodesTheTableOfCases)
{
    TIdEncoderQuotedPrintable encoder;
    ExpectEncodesEachCase(encoder, QuotedPrintableEncodeCases);
    EXPECT_EQ(TIdEncoder::EncodeOnce<TIdEncoderQuotedPrintable>("a=b"), "a=3Db");
}

TEST(EncoderQuotedPrintableTest, CountLimitsTheBytesTaken)
{
    TIdEncoderQuotedPrintable encoder;
    TMemoryStream source;
    source.SetData("abcdef");
    EXPECT_EQ(encoder.EncodeFromStream(source, 4), "abcd");
    EXPECT_EQ(source.Position(), 4);
    EXPECT_EQ(encoder.EncodeFromStream(source, -1), "");
    EXPECT_EQ(encoder.EncodeFromStream(source, TIdEncoder::AllBytes), "ef");
    EXPECT_EQ(source.Position(), 6);
}

TEST(EncoderQuotedPrintableTest, BlankBeforeALineBreakIsEncodedAcrossReadChunks)
{
    TIdEncoderQuotedPrintable encoder;
    const std::string text = encoder.EncodeTextBytes(std::string(8191, 'a') + " \r\n");
    EXPECT_EQ(text.substr(text.size() - 5), "=20\r\n");
}

// Counted from the line break before it, data or soft, a line that a soft
// break ends has 73 to 75 characters with its "="; one that the data ends is
// no longer (a CR of the data counts).
TEST(EncoderQuotedPrintableTest, SoftBrokenLinesHave73To75Characters)
{
    TIdEncoderQuotedPrintable encoder;
    const std::string text = encoder.EncodeTextBytes(RandomBytes(5000, 9));
    int softBreaks = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.ends_with('=') && end < text.size()) {
            ++softBreaks;
            EXPECT_GE(line.size(), 73u) << line;
        }
        EXPECT_LE(line.size(), 75u) << line;
        start = end + 1;
    }
    EXPECT_GT(softBreaks, 30);
}

// Reads the encoded text as the MIME part decoder does: cut at CR LF, each
// line handed to the decoder with CR LF appended.
std::string DecodeLines(std::string_view text)
{
    TIdDecoderQuotedPrintable decoder;
    TMemoryStream destination;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        decoder.DecodeTextTo(std::string(text.substr(start, end - start)) + "\r\n", destination);
        start = end + 2;
    }
    return destination.Data();
}

// Text of random bytes whose line breaks are CR LF pairs, ending with one
// (a text of one byte holds no blank or line break).
std::string RandomText(size_t length, std::uint32_t seed)
{
    std::string text = RandomBytes(length, seed);
    std::mt19937 generator(seed);
    for (size_t i = 0; i < length; ++i) {
        const auto pick = generator() % 16;
        if (pick == 0 && i + 3 < length) {
            text[i] = '\r';
            text[++i] = '\n';
        } else if (pick < 3) {
            // Blanks and TABs often, to meet line breaks and soft breaks.
            text[i] = pick == 1 ? ' ' : '\t';
        } else if (text[i] == '\r' || text[i] == '\n') {
            text[i] = 'n';
        }
    }
    if (length == 1 && (text[0] == ' ' || text[0] == '\t'))
        text[0] = 'b';
    if (length >= 2)
        text.replace(length - 2, 2, "\r\n");
    return text;
}

TEST(QuotedPrintableRoundTripTest, RandomTextOfEveryLengthUpTo200)
{
    TIdEncoderQuotedPrintable encoder;
    for (size_t length = 0; length <= 200; ++length) {
        const std::string bytes = RandomText(length, static_cast<std::uint32_t>(3000 + length));
        // A reader gives every line a line break, the last one too.
        const std::string expected = length == 1 ? bytes + "\r\n" : bytes;
        EXPECT_EQ(Hex(DecodeLines(encoder.EncodeTextBytes(bytes))), Hex(expected)) << length;
    }
}

TEST(QuotedPrintableRoundTripTest, LongTextLineByLine)
{
    TIdEncoderQuotedPrintable encoder;
    const std::string bytes = RandomText(100000, 11);
    EXPECT_EQ(DecodeLines(encoder.EncodeTextBytes(bytes)), bytes);
}

} // namespace
