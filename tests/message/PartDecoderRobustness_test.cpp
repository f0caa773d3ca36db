// Messages from strangers, read by the message reader: whatever the bytes,
// reading them either succeeds or raises one of the system's exceptions, and
// the reader never reads past the end line.
#include "IdMessage.h"
#include "PartDecoderTestSupport.h"
#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

// What reading a message gave: its parts and body, or the message of the
// system's exception that ended it, and the line after the end line.
struct TOutcome {
    std::vector<TReadPart> Parts;
    std::string Body;
    std::string Error;
    std::string NextLine;
    size_t DecodedBytes = 0;
};

// The line that a server would send next, after the message.
const std::string NextReply = "+OK next";

TOutcome Read(const std::string& text, TDelivery delivery = TDelivery::Whole)
{
    TOutcome outcome;
    TIdMessage message;
    try {
        outcome.Parts = ReadMessageText(message, text + NextReply + "\r\n", delivery, &outcome.NextLine);
    } catch (const Exception& error) {
        outcome.Error = error.Message();
    }
    outcome.Body = message.Body().Text();
    for (const TReadPart& part : outcome.Parts)
        outcome.DecodedBytes += part.Data.size();
    return outcome;
}

std::string Repeated(const std::string& text, size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

TEST(MessagesFromStrangers, BoundaryThatNeverCloses)
{
    TOutcome outcome = Read(Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b",
        "Content-Type: text/plain", "", "first", "--b", "", "second", "more", "."}));
    EXPECT_EQ(outcome.Error, "");
    ASSERT_EQ(outcome.Parts.size(), 2u);
    EXPECT_EQ(outcome.Parts[1].Data, "second\r\nmore\r\n");
}

TEST(MessagesFromStrangers, OuterClosingLineInsideAnInnerMultipart)
{
    TOutcome outcome = Read(Lines({"Content-Type: multipart/mixed; boundary=OUT", "", "--OUT",
        "Content-Type: multipart/alternative; boundary=IN", "", "--IN", "Content-Type: text/plain", "",
        "inner", "--OUT--", "after", "."}));
    EXPECT_EQ(outcome.Error, "");
    ASSERT_EQ(outcome.Parts.size(), 2u);
    // The outer closing line ends the inner multipart too, which was never
    // closed; what follows is the epilogue.
    EXPECT_EQ(outcome.Parts[1].Data, "inner\r\n");
    EXPECT_EQ(outcome.Body, "after\r\n");
}

class NestedMultiparts : public testing::TestWithParam<int> {};

// Every level pushes a boundary and makes a part; a depth of 50,000 would
// take minutes if either cost grew with the depth.
TEST_P(NestedMultiparts, AreReadWithoutRecursion)
{
    const int Depth = GetParam();
    std::string text = Lines({"Content-Type: multipart/mixed; boundary=b0", ""});
    for (int level = 0; level + 1 < Depth; ++level)
        text += Lines({"--b" + std::to_string(level),
            "Content-Type: multipart/mixed; boundary=b" + std::to_string(level + 1), ""});
    text += Lines({"--b" + std::to_string(Depth - 1), "Content-Type: text/plain", "", "leaf"});
    for (int level = Depth - 1; level >= 0; --level)
        text += "--b" + std::to_string(level) + "--\r\n";
    text += ".\r\n";

    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message, text);
    ASSERT_EQ(parts.size(), static_cast<size_t>(Depth));
    EXPECT_EQ(parts.back().Data, "leaf\r\n");
    // The closing lines are structure, none of them body text.
    EXPECT_EQ(message.Body().Count(), 0);
    EXPECT_EQ(message.BoundaryStack().Boundaries().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, NestedMultiparts, testing::Values(1000, 50000),
    NameByNumber("Depth"));

// Closing lines outside any part are looked up among the boundaries held,
// however deep the stack: a stray one costs no walk down it.
TEST(MessagesFromStrangers, StrayClosingLinesUnderADeepStack)
{
    const int depth = 20000;
    std::string text = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
    for (int i = 0; i < depth; ++i)
        text += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1)
            + "\r\n\r\n";
    text += "--b" + std::to_string(depth) + "\r\n\r\nx\r\n--b" + std::to_string(depth) + "--\r\n";
    for (int i = 0; i < depth; ++i)
        text += "--c" + std::to_string(i) + "--\r\n";
    text += "--b0--\r\n.\r\n";
    TOutcome outcome = Read(text);
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(outcome.Parts.size(), static_cast<size_t>(depth + 1));
    // The stray lines stay body text; the closing line of b0 does not.
    EXPECT_EQ(std::count(outcome.Body.begin(), outcome.Body.end(), '\n'), depth);
}

TEST(MessagesFromStrangers, PartHeaderCutOffByTheEndOfTheMessage)
{
    TOutcome outcome = Read(Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b",
        "Content-Type: text/plain", "."}));
    EXPECT_EQ(outcome.Error, "Unknown Message Part Type.");
}

// A ten-megabyte line of the message's header is dropped, and the header
// lines after it are kept; lines of a part's header are body lines, bounded
// by the body's bound alone.
TEST(MessagesFromStrangers, TenMegabyteHeaderLines)
{
    const std::string huge(10 << 20, 'a');
    TOutcome outcome = Read(Lines({"X-Long: " + huge, "Content-Type: multipart/mixed; boundary=b", "", "--b",
        "X-Long: " + huge, "Content-Disposition: attachment; filename=" + huge, "", "data", "--b--", "."}));
    EXPECT_EQ(outcome.Error, "");
    ASSERT_EQ(outcome.Parts.size(), 1u);
    EXPECT_EQ(outcome.Parts[0].FileName, huge);
    EXPECT_EQ(outcome.Parts[0].Data, "data");
    EXPECT_EQ(outcome.NextLine, NextReply);
}

TEST(MessagesFromStrangers, Base64WithGarbageCharacters)
{
    std::mt19937 generator(7);
    for (int round = 0; round < 200; ++round) {
        std::string text = Lines({"Content-Transfer-Encoding: base64", ""});
        for (int line = 0; line < 20; ++line) {
            std::string garbage(generator() % 12, '\0');
            for (char& c : garbage)
                c = static_cast<char>(generator() % 256);
            if (garbage != ".")
                text += garbage + "\r\n";
        }
        text += ".\r\n";
        TOutcome outcome = Read(text);
        EXPECT_EQ(outcome.Error, "");
        EXPECT_LE(outcome.DecodedBytes, text.size());
    }
}

TEST(MessagesFromStrangers, UuencodedBlockWithoutEnd)
{
    TOutcome outcome = Read(Lines({"", "begin 644 a", "#0V%T", "M", "."}));
    EXPECT_EQ(outcome.Error, "");
    ASSERT_EQ(outcome.Parts.size(), 1u);
    EXPECT_EQ(outcome.Parts[0].Data.substr(0, 3), "Cat");
}

TEST(MessagesFromStrangers, NulBytesEverywhere)
{
    const std::string nul(1, '\0');
    const std::string text = Lines({"Content-Type: multipart/mixed; boundary=\"b" + nul + "x\"", nul + ": " + nul,
        "", "pre" + nul, "--b" + nul + "x", "Content-Type: application/x; name=" + nul, "Content-Transfer-Encoding: "
        "base64", "", "QU" + nul + "D", nul + nul + nul + nul, "--b" + nul + "x",
        "Content-Transfer-Encoding: quoted-printable", "", "=00" + nul + "=", "--b" + nul + "x--", nul,
        "begin 644 " + nul, "#0V%T", "#0V" + nul + "T", nul + "end", "end", "."});
    TOutcome outcome = Read(text);
    EXPECT_EQ(outcome.Error, "");
    ASSERT_EQ(outcome.Parts.size(), 3u);
    // Encoded-word decoding drops the NUL bytes of a MIME file name.
    EXPECT_EQ(outcome.Parts[0].FileName, "");
    // NUL bytes are no base64 characters and are dropped before decoding.
    EXPECT_EQ(outcome.Parts[0].Data, "A@");
    // A text part cannot show NUL bytes: the reader drops them from it.
    EXPECT_EQ(outcome.Parts[1].Data, "");
    EXPECT_EQ(outcome.Parts[2].FileName, nul);
    EXPECT_EQ(outcome.Body, Lines({"pre" + nul, nul, "end"}));
}

// Messages that go through every decoder and every way a part ends.
const std::vector<std::string> SampleMessages = {
    Lines({"Content-Type: multipart/mixed; boundary=\"XyZ\"", "", "preamble", "--XyZ", "Content-Type: text/plain",
        "", "Hello", "..dots", "--XyZ", "Content-Type: application/octet-stream;", "\tname=\"a.bin\"",
        "Content-Transfer-Encoding: base64", "", "QUJD", "REVG ", "--XyZ", "Content-Transfer-Encoding: "
        "quoted-printable", "", "caf=E9=", "!", "--XyZ--", "epilogue", "."}),
    Lines({"Content-Transfer-Encoding: base64", "", Repeated("QUJD", 19), Repeated("REVG", 19), "."}),
    Lines({"", "text", "begin 644 cat.txt", "#0V%T", "end", "x", "begin 644 b", "1Eq3o", "END", "."}),
    Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain", "."}),
    Lines({"", "begin 644 bad", "{x", "end", "."}),
    "Subject: no body\r\n.\r\n",
    Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "", Repeated("x", 5000), "--b--", "."}),
};

TEST(MessagesFromStrangers, ByteByByteReadsGiveTheSameResult)
{
    for (const std::string& text : SampleMessages) {
        TOutcome expected = Read(text);
        TOutcome actual = Read(text, TDelivery::OneByteAtATime);
        EXPECT_EQ(actual.Error, expected.Error) << text;
        EXPECT_EQ(actual.Body, expected.Body) << text;
        ASSERT_EQ(actual.Parts.size(), expected.Parts.size()) << text;
        for (size_t i = 0; i < actual.Parts.size(); ++i) {
            EXPECT_EQ(actual.Parts[i].Data, expected.Parts[i].Data) << text;
            EXPECT_EQ(actual.Parts[i].FileName, expected.Parts[i].FileName) << text;
        }
        EXPECT_EQ(actual.NextLine, expected.NextLine) << text;
        if (expected.Error.empty()) {
            EXPECT_EQ(expected.NextLine, NextReply) << text;
        }
    }
}

// Messages put together at random from pieces that matter to the decoders.
TEST(MessagesFromStrangers, RandomPiecesRaiseOnlyTheSystemsExceptions)
{
    const std::vector<std::string> pieces = {"--b", "--b--", "--B", "--c", "--c--", "",
        "Content-Type: multipart/mixed; boundary=c", "Content-Type: multipart/mixed; boundary=b",
        "Content-Transfer-Encoding: base64", "Content-Transfer-Encoding: quoted-printable",
        "Content-Disposition: attachment; filename=\"f", "begin 644 f", "end", "M", "#0V%T", "hxyz", "~", "..",
        ".x", "QUJD", "QUJ", "=4", " folded", "\t", std::string(1, '\0'), "\xFF\xFE", "{"};
    std::mt19937 generator(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(generator() % 40);
        for (int i = 0; i < count; ++i)
            text += pieces[generator() % pieces.size()] + (generator() % 8 == 0 ? "\n" : "\r\n");
        text += ".\r\n";
        TOutcome expected = Read(text);
        TOutcome actual = Read(text, TDelivery::OneByteAtATime);
        EXPECT_EQ(actual.Error, expected.Error) << text;
        if (expected.Error.empty()) {
            EXPECT_EQ(expected.NextLine, NextReply) << text;
        }
        ASSERT_EQ(actual.Parts.size(), expected.Parts.size()) << text;
        // A uuencoded line announces at most 255 bytes with a character of its own.
        EXPECT_LE(expected.DecodedBytes, 128 * text.size()) << text;
    }
}

} // namespace
