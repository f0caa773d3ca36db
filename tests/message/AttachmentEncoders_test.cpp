/*
 * Tests of the attachment encoders for MIME base64, UUE and XXE. Random bytes of many lengths are
 * encoded through a message encoder, split into CR LF lines, checked for line length and framing,
 * and fed line by line to the matching decoder, which must restore the bytes exactly. Fixed small
 * inputs pin the exact output, including the begin line and its file name. Other tests check that
 * encoder factories are found by name, that MIME header preparation picks a multipart content type
 * from the part counts, and that an attachment writes with the encoder its message selects.
 */
#include "IdCoderMIME.h"
#include "IdCoderUUE.h"
#include "IdCoderXXE.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageCoderMIME.h"
#include "IdMessageCoderUUE.h"
#include "IdMessageCoderXXE.h"

#include "../support/TestFolder.h"
#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Seeding std::mt19937 makes each length's data repeatable across runs. Each output is cut to its
// low byte by the char cast.
std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>(random()));
    return bytes;
}

std::string Encode(TIdMessageEncoder& encoder, const std::string& bytes)
{
    TMemoryStream source;
    source.SetData(bytes);
    // The encoder starts from the beginning wherever the source stands.
    source.SetPosition(static_cast<int64_t>(bytes.size()));
    TMemoryStream destination;
    encoder.EncodeInto(source, destination);
    return destination.Data();
}

// Every line must end in CR LF. Trailing text without it records a failure and is dropped.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty text gives no lines, and the empty encoder output below relies on this.
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "last line without CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class Base64AttachmentTest : public testing::TestWithParam<size_t> {};

TEST_P(Base64AttachmentTest, RoundTripsThroughTheDecoder)
{
    const std::string bytes = RandomBytes(GetParam(), static_cast<unsigned>(GetParam()));
    TIdMessageEncoderMIME encoder;
    std::vector<std::string> lines = SplitCrLf(Encode(encoder, bytes));
    // Base64 packs 57 bytes into a 76-character line, so the line count rounds up: 0 bytes give 0
    // lines, 57 give 1, 58 give 2.
    EXPECT_EQ(lines.size(), (bytes.size() + 56) / 57);
    TIdDecoderMIME decoder;
    TMemoryStream decoded;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Only the last line may be shorter than 76 characters.
        if (i + 1 < lines.size()) {
            EXPECT_EQ(lines[i].size(), 76u);
        }
        // Lines are decoded one at a time into the same stream, so the decoder must not need
        // context from the line before.
        decoder.DecodeTextTo(lines[i], decoded);
    }
    EXPECT_EQ(decoded.Data(), bytes);
}

std::vector<size_t> Lengths()
{
    std::vector<size_t> lengths;
    // Lengths 0 to 200 cover every remainder modulo 57 and modulo 45 several times. 5700 fills
    // exactly 100 base64 lines, and the larger sizes exercise long streams.
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (size_t n : {1000u, 5700u, 65536u, 100001u})
        lengths.push_back(n);
    return lengths;
}

INSTANTIATE_TEST_SUITE_P(Lengths, Base64AttachmentTest, testing::ValuesIn(Lengths()), NameByNumber("Bytes"));

TEST(Base64AttachmentTest, LineBoundaries)
{
    TIdMessageEncoderMIME encoder;
    // An empty source yields no output at all, not even a CR LF.
    EXPECT_EQ(Encode(encoder, ""), "");
    std::vector<std::string> one = SplitCrLf(Encode(encoder, std::string(57, 'a')));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), 76u);
    std::vector<std::string> two = SplitCrLf(Encode(encoder, std::string(58, 'a')));
    ASSERT_EQ(two.size(), 2u);
    // A 58th byte spills into a second line holding one padded group.
    EXPECT_EQ(two[1], "YQ==");
    // A short single line still ends in CR LF.
    EXPECT_EQ(Encode(encoder, "ABC"), "QUJD\r\n");
}

// fillLine is the closing line that carries zero data bytes. fullLength is the length character of
// a line holding 45 bytes, for example 'M' in UUE, which is ' ' + 45.
struct UueKind {
    const char* name;
    std::function<std::unique_ptr<TIdMessageEncoderUUEBase>()> make;
    std::function<std::unique_ptr<TIdDecoder>()> decoder;
    const char* fillLine;
    char fullLength;
};

const UueKind UueKinds[] = {
    {"uue", [] { return std::make_unique<TIdMessageEncoderUUE>(); },
        [] { return std::unique_ptr<TIdDecoder>(std::make_unique<TIdDecoderUUE>()); }, "`", 'M'},
    {"xxe", [] { return std::make_unique<TIdMessageEncoderXXE>(); },
        [] { return std::unique_ptr<TIdDecoder>(std::make_unique<TIdDecoderXXE>()); }, "+", 'h'},
};

class UueAttachmentTest : public testing::TestWithParam<std::tuple<UueKind, size_t>> {};

TEST_P(UueAttachmentTest, RoundTripsThroughTheDecoder)
{
    const auto& [kind, length] = GetParam();
    // Adding 17 to the seed keeps this data different from the base64 test's data at the same
    // length.
    const std::string bytes = RandomBytes(length, static_cast<unsigned>(length) + 17);
    auto encoder = kind.make();
    encoder->SetFilename("data file.bin");
    std::vector<std::string> lines = SplitCrLf(Encode(*encoder, bytes));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "begin 660 data file.bin");
    // Framing is a begin line, the data lines, the fill line and then "end", so at least three
    // lines exist even for empty data.
    EXPECT_EQ(lines[lines.size() - 2], kind.fillLine);
    EXPECT_EQ(lines.back(), "end");
    // Each data line carries 45 bytes, so for 46 bytes the count is (46 + 44) / 45 = 2.
    EXPECT_EQ(lines.size() - 3, (bytes.size() + 44) / 45);
    auto decoder = kind.decoder();
    TMemoryStream decoded;
    // The loop covers only the data lines, between the begin line and the fill line.
    for (size_t i = 1; i + 2 < lines.size(); ++i) {
        // Every data line except the last must be full: one length character plus 60 encoded
        // characters gives 61.
        if (i + 3 < lines.size()) {
            EXPECT_EQ(lines[i][0], kind.fullLength);
            EXPECT_EQ(lines[i].size(), 61u);
        }
        decoder->DecodeTextTo(lines[i], decoded);
    }
    EXPECT_EQ(decoded.Data(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Lengths, UueAttachmentTest,
    testing::Combine(testing::ValuesIn(UueKinds), testing::ValuesIn(Lengths())),
    [](const testing::TestParamInfo<std::tuple<UueKind, size_t>>& param) {
        return std::string(std::get<0>(param.param).name) + "_" + std::to_string(std::get<1>(param.param));
    });

TEST(UueAttachmentTest, EmptySourceAndPermissionCode)
{
    TIdMessageEncoderUUE encoder;
    // The default permission code is 660. With no file name, the begin line still keeps the space
    // after the code.
    EXPECT_EQ(encoder.PermissionCode(), 660);
    EXPECT_EQ(Encode(encoder, ""), "begin 660 \r\n`\r\nend\r\n");
    encoder.SetPermissionCode(644);
    encoder.SetFilename("a.txt");
    // Three bytes encode as the length character '#' (' ' + 3) followed by four characters.
    EXPECT_EQ(Encode(encoder, "Cat"), "begin 644 a.txt\r\n#0V%T\r\n`\r\nend\r\n");
    TIdMessageEncoderXXE xxe;
    EXPECT_EQ(Encode(xxe, "Cat"), "begin 660 \r\n1Eq3o\r\n+\r\nend\r\n");
}

// The file name cannot end the begin line early, nor make it longer than a
// line of a message may be.
TEST(UueAttachmentTest, FileNameStaysOnTheBeginLine)
{
    TIdMessageEncoderUUE encoder;
    // This 7-byte name holds CR, LF and NUL. The expected begin line contains none of them and
    // stays one line.
    encoder.SetFilename(std::string("a\r\nb\0\nc", 7));
    EXPECT_EQ(Encode(encoder, ""), "begin 660 a  b c\r\n`\r\nend\r\n");
    encoder.SetFilename(std::string(1200, 'n'));
    // The name is cut to 988 bytes, so "begin 660 " plus the name makes 998 characters before the
    // CR LF.
    EXPECT_EQ(Encode(encoder, ""), "begin 660 " + std::string(988, 'n') + "\r\n`\r\nend\r\n");
}

TEST(EncoderInfoTest, FactoriesAreRegisteredByName)
{
    // Lookup ignores case, as "mime", "UUE" and "Xxe" show, and returns the info object for that
    // encoding.
    EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoMIME*>(&TIdMessageEncoderList::FindEncoderInfo("mime")), nullptr);
    EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoUUE*>(&TIdMessageEncoderList::FindEncoderInfo("UUE")), nullptr);
    EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoXXE*>(&TIdMessageEncoderList::FindEncoderInfo("Xxe")), nullptr);
    // Calling EncoderClass with nullptr must build the encoder type that matches its info class.
    EXPECT_NE(dynamic_cast<TIdMessageEncoderMIME*>(TIdMessageEncoderInfoMIME().EncoderClass()(nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<TIdMessageEncoderUUE*>(TIdMessageEncoderInfoUUE().EncoderClass()(nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<TIdMessageEncoderXXE*>(TIdMessageEncoderInfoXXE().EncoderClass()(nullptr).get()), nullptr);
}

struct PrepareCase {
    int texts;
    int attachments;
    int related;
    const char* contentType;
};

class MimePrepareTest : public testing::TestWithParam<PrepareCase> {};

TEST_P(MimePrepareTest, ContentTypeFollowsPartCounts)
{
    const PrepareCase& c = GetParam();
    TIdMessage message;
    message.SetContentType("text/plain");
    for (int i = 0; i < c.texts; ++i)
        message.PartList().Add<TIdText>();
    for (int i = 0; i < c.attachments; ++i)
        message.PartList().Add<TIdAttachment>();
    // A related part is an attachment that carries a Content-ID extra header.
    for (int i = 0; i < c.related; ++i)
        message.PartList().Add<TIdAttachment>().ExtraHeaders().Add("Content-ID: <r>");
    // The counts are recounted after adding parts, so PrepareMessageHeaders sees the current
    // numbers.
    message.PartList().RecountParts();
    TIdMessageEncoderInfoMIME().PrepareMessageHeaders(message);
    // From the table: no parts keep "text/plain", texts alone give alternative, any attachment
    // gives mixed, and a related part gives related.
    EXPECT_EQ(message.ContentType(), c.contentType);
    // The uuencode factories leave the content type alone.
    TIdMessageEncoderInfoUUE().PrepareMessageHeaders(message);
    TIdMessageEncoderInfoXXE().PrepareMessageHeaders(message);
    EXPECT_EQ(message.ContentType(), c.contentType);
}

INSTANTIATE_TEST_SUITE_P(Table, MimePrepareTest,
    testing::Values(PrepareCase{0, 0, 0, "text/plain"},
        PrepareCase{2, 0, 0, "multipart/alternative; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\""},
        PrepareCase{2, 1, 0, "multipart/mixed; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\""},
        PrepareCase{0, 3, 0, "multipart/mixed; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\""},
        PrepareCase{1, 1, 1,
            "multipart/related; type=\"multipart/alternative\"; "
            "boundary=\"=_NextPart_2relrfksadvnqzvxqw3nerasdf\""}),
    [](const testing::TestParamInfo<PrepareCase>& param) {
        return "Texts" + std::to_string(param.param.texts) + "_Attachments" + std::to_string(param.param.attachments)
            + "_Related" + std::to_string(param.param.related);
    });

class WriteEncodedTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a one-file folder whose data file holds the three bytes "Cat".
        WriteFile(FFolder / "data", "Cat");
    }

    TTestFolder FFolder{"kvenc"};
};

TEST_F(WriteEncodedTest, UsesTheMessagesAttachmentEncoder)
{
    TIdMessage message;
    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>((FFolder / "data").string());
    attachment.SetPartFileName("cat.txt");
    TMemoryStream out;
    attachment.WriteEncoded(out);
    // With the message defaults the attachment is written as base64, without any header or framing
    // lines.
    EXPECT_EQ(out.Data(), "Q2F0\r\n");

    // Setting meUU switches to UUE, and the part file name, not the data file's name, goes on the
    // begin line.
    message.SetEncoding(TIdMessageEncoding::meUU);
    out.Clear();
    attachment.WriteEncoded(out);
    EXPECT_EQ(out.Data(), "begin 660 cat.txt\r\n#0V%T\r\n`\r\nend\r\n");

    // The attachment encoding name then selects XXE; out is cleared each time so only the latest
    // output is compared.
    message.SetAttachmentEncoding("XXE");
    out.Clear();
    attachment.WriteEncoded(out);
    EXPECT_EQ(out.Data(), "begin 660 cat.txt\r\n1Eq3o\r\n+\r\nend\r\n");
}

TEST_F(WriteEncodedTest, MissingDataFileRaisesOpenError)
{
    TIdMessage message;
    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>((FFolder / "absent").string());
    TMemoryStream out;
    // A missing data file throws EFOpenError, and nothing has been written to the stream.
    EXPECT_THROW(attachment.WriteEncoded(out), EFOpenError);
    EXPECT_EQ(out.Data(), "");
}

} // namespace
