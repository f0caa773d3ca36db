/*
 * Tests how the message client reads a message from a socket. It reads the header block up to an
 * empty line or an end text, then the dot-stuffed body up to ".". MIME and uuencoded parts in the
 * body become text parts or attachments, and attachments keep their decoded bytes in data files. A
 * Reader pairs a scripted server that sends fixed bytes with a client connected to it. Helpers
 * build base64 and uuencoded payloads and list the private folder, so tests can check that no data
 * file is left behind. The last tests read through the POP3 client to see which failures end the
 * session.
 */
#include "Digest.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageClient.h"
#include "IdPOP3.h"
#include "Pop3Script.h"
#include "PrivateTempFolder.h"
#include "TempFile.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Data files go to a folder of this program's own, so that the tests can see
// exactly which files the reader leaves behind.
const TPrivateTempFolder& TempFolder = RegisterPrivateTempFolder("kv-reader-");

// Full paths of every file in the private folder at the time of the call; tests compare the set
// before and after a read.
std::set<std::string> DataFiles()
{
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(TempFolder.Path()))
        files.insert(entry.path().string());
    return files;
}

// Loads a data file whole and returns its bytes.
std::string FileBytes(const std::string& path)
{
    TMemoryStream stream;
    stream.LoadFromFile(path);
    return stream.Data();
}

// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view bytes)
{
    // Each started group of three bytes becomes four characters. The extra byte holds the NUL that
    // EVP_EncodeBlock writes, and resizing to its returned length drops it: 10 bytes give room for
    // 17 and a length of 16.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<size_t>(length));
    std::string lines;
    // The encoded text is cut every 76 characters, each piece followed by CR LF; empty input gives
    // no lines at all.
    for (size_t at = 0; at < encoded.size(); at += 76)
        lines += encoded.substr(at, 76) + "\r\n";
    return lines;
}

// Uuencoded lines of the bytes, 45 bytes a line, without "begin" and "end".
std::string UuencodedLines(std::string_view bytes)
{
    // A 6-bit value v is written as v+32, except 0, which becomes a backquote, so no blank appears
    // in a line.
    const auto character = [](unsigned value) { return static_cast<char>(value == 0 ? '`' : value + 32); };
    std::string lines;
    for (size_t at = 0; at < bytes.size(); at += 45) {
        const std::string_view chunk = bytes.substr(at, 45);
        // Each line starts with its byte count in the same alphabet: 45 gives 'M', and the last 10
        // of 100 bytes give '*'.
        lines += character(static_cast<unsigned>(chunk.size()));
        for (size_t i = 0; i < chunk.size(); i += 3) {
            // Three bytes are packed into 24 bits, a short last group padded with zero bytes, then
            // cut into four 6-bit values from the top.
            unsigned group = 0;
            for (size_t k = 0; k < 3; ++k)
                group = (group << 8) | (i + k < chunk.size() ? static_cast<unsigned char>(chunk[i + k]) : 0u);
            for (int shift = 18; shift >= 0; shift -= 6)
                lines += character((group >> shift) & 0x3F);
        }
        lines += "\r\n";
    }
    // The lone backquote line is the zero-length line that closes the data.
    return lines + "`\r\n";
}

// Copies the list into a vector so that EXPECT_EQ can compare and print it.
std::vector<std::string> Lines(const TStringList& list)
{
    return {list.begin(), list.end()};
}

// A message reader connected to a server that sends the given bytes.
class Reader {
public:
    // With serverCloses the server closes after the bytes; otherwise it waits
    // for the client to close.
    explicit Reader(const std::string& bytes, bool serverCloses = false)
        : FServer({S::Send(bytes), serverCloses ? S::Close() : S::ExpectClose()})
    {
        // The connect runs in the body, after FServer is built, so its port is known. The -1
        // leaves the connect to the system's own time limit.
        Client.SetHost("127.0.0.1");
        Client.SetPort(FServer.Port());
        Client.OpenConnection(-1);
    }
    ~Reader()
    {
        // The client closes first so that a script ending in ExpectClose can complete before
        // Finish is checked.
        Client.CloseConnection();
        EXPECT_TRUE(FServer.Finish());
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // A header read with an empty end text, then the body when it follows.
    void ReadWhole(TIdMessage& message)
    {
        // With an empty end text, reading stops at the empty line or at ".". last stays empty only
        // in the first case, and only then is a body left to read.
        std::string last;
        Client.ReadMessageHeader(message, "", last);
        if (last.empty())
            Client.ReadMessageBody(message, ".");
    }

    TIdMessageClient Client;

private:
    ScriptedServer FServer;
};

// A multipart/mixed header with boundary XyZ, already ended by its empty line; tests append the
// parts and the final ".".
const std::string kMultipart = "From: a@b.example\r\n"
                               "Subject: parts\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n"
                               "\r\n";

// ---------------------------------------------------------------- header block

TEST(ReaderHeader, EndTextDotSkipsTheEmptyLine)
{
    // With "." as end text, the empty line is passed over and reading runs to the "." line, which
    // comes back in last. The following line stays unread on the connection.
    Reader reader("Subject: x\r\n\r\n.\r\nnext\r\n");
    TIdMessage message;
    std::string last;
    reader.Client.ReadMessageHeader(message, ".", last);
    EXPECT_EQ(last, ".");
    EXPECT_EQ(Lines(message.HeaderLines()), (std::vector<std::string>{"Subject: x"}));
    EXPECT_EQ(message.Subject(), "x");
    EXPECT_EQ(reader.Client.ReceiveLine(), "next");
}

TEST(ReaderHeader, EmptyEndTextStopsAtTheEmptyLineThenTheBodyFollows)
{
    Reader reader("Subject: y\r\n \r\nX-A: 1\r\n\r\nbody one\r\n.\r\n");
    TIdMessage message;
    // last starts non-empty to show that the read sets it to "".
    std::string last = "unchanged";
    reader.Client.ReadMessageHeader(message, "", last);
    EXPECT_EQ(last, "");
    // A line of blanks is a header line, not the end of the block.
    EXPECT_EQ(Lines(message.HeaderLines()), (std::vector<std::string>{"Subject: y", " ", "X-A: 1"}));
    // The body is still unread after the header read.
    EXPECT_EQ(reader.Client.ReceiveLine(), "body one");
}

TEST(ReaderHeader, EmptyEndTextAlsoStopsAtTheDot)
{
    Reader reader("Subject: z\r\n.\r\n");
    TIdMessage message;
    std::string last;
    reader.Client.ReadMessageHeader(message, "", last);
    EXPECT_EQ(last, ".");
    EXPECT_EQ(message.Subject(), "z");
}

TEST(ReaderHeader, AReadAppendsToWhatTheMessageHolds)
{
    Reader reader("Subject: second\r\n\r\n.\r\n");
    TIdMessage message;
    // A header line already in the message stays in front of those read.
    message.HeaderLines().Add("X-Before: 1");
    std::string last;
    reader.Client.ReadMessageHeader(message, ".", last);
    EXPECT_EQ(Lines(message.HeaderLines()), (std::vector<std::string>{"X-Before: 1", "Subject: second"}));
}

TEST(ReaderHeader, PeerCloseKeepsTheLinesSoFarAndClosesThePhase)
{
    // The server closes partway into the second line. The complete first line is kept and the
    // partial one is not, and each work event fires once despite the exception.
    Reader reader("Subject: cut\r\nFrom: a@b", true);
    TIdMessage message;
    int begins = 0;
    int ends = 0;
    reader.Client.OnWorkBegin = [&](TComponent&, TWorkMode, int64_t) { ++begins; };
    reader.Client.OnWorkEnd = [&](TComponent&, TWorkMode) { ++ends; };
    std::string last;
    EXPECT_THROW(reader.Client.ReadMessageHeader(message, ".", last), EIdConnClosedGracefully);
    EXPECT_EQ(Lines(message.HeaderLines()), (std::vector<std::string>{"Subject: cut"}));
    // The fields were not applied.
    EXPECT_EQ(message.Subject(), "");
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

// ---------------------------------------------------------------- plain body

TEST(ReaderBody, DotStuffingIsUndoneAndTheDotEndsTheBody)
{
    // One leading dot is removed from a line that starts with two dots: "..x" gives ".x" and "..."
    // gives "..". ".x" keeps its dot, and only a bare "." ends the body. New lines go after
    // "kept".
    Reader reader("..\r\n..x\r\n...\r\n.x\r\nplain\r\n.\r\nafter\r\n");
    TIdMessage message;
    message.Body().Add("kept");
    reader.Client.ReadMessageBody(message, ".");
    EXPECT_EQ(Lines(message.Body()), (std::vector<std::string>{"kept", ".", ".x", "..", ".x", "plain"}));
    EXPECT_EQ(reader.Client.ReceiveLine(), "after");
}

TEST(ReaderBody, OnlyTheEndLineLeavesTheMessageAsItWas)
{
    // An immediate "." adds no body line and no part.
    Reader reader(".\r\n");
    TIdMessage message;
    message.Body().Add("old");
    reader.Client.ReadMessageBody(message, ".");
    EXPECT_EQ(Lines(message.Body()), (std::vector<std::string>{"old"}));
    EXPECT_EQ(message.PartList().ItemCount(), 0);
}

TEST(ReaderBody, NoDecodeCapturesTheLinesWithoutParts)
{
    Reader reader(kMultipart + "--XyZ\r\nContent-Type: text/plain\r\n\r\n..hi\r\n--XyZ--\r\n.\r\n");
    TIdMessage message;
    // With NoDecode no parts are made: boundary lines and the part header go into Body as text,
    // with only the dot stuffing undone.
    message.SetNoDecode(true);
    reader.ReadWhole(message);
    EXPECT_EQ(Lines(message.Body()),
        (std::vector<std::string>{"--XyZ", "Content-Type: text/plain", "", ".hi", "--XyZ--"}));
    EXPECT_EQ(message.PartList().ItemCount(), 0);
}

// ---------------------------------------------------------------- parts

TEST(ReaderParts, MimePartsInOrderWithTheBodyAroundThem)
{
    // 14 bytes with NUL, 0xff and a CR LF inside the data, plus 300 more, so the base64 runs over
    // several 76-character lines.
    const std::string data = std::string("\x00\x01\x02 binary \xff\r\n", 14) + std::string(300, 'q');
    Reader reader(kMultipart + "preamble\r\n"
                               "--XyZ\r\n"
                               "Content-Type: text/plain; charset=us-ascii\r\n"
                               "Content-Transfer-Encoding: 7bit\r\n"
                               "\r\n"
                               "Hello\r\n"
                               "..dotted\r\n"
                               "--XyZ\r\n"
                               "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n"
                               "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
                               "\r\n"
        + Base64Lines(data)
        + "--XyZ--\r\n"
          "epilogue\r\n"
          ".\r\n");
    TIdMessage message;
    reader.ReadWhole(message);
    // Text before the first boundary and after the closing one goes to Body; the parts go to the
    // part list in order.
    EXPECT_EQ(Lines(message.Body()), (std::vector<std::string>{"preamble", "epilogue"}));
    ASSERT_EQ(message.PartList().ItemCount(), 2);

    // The text/plain part becomes a TIdText whose lines are dot-unstuffed; the part with an
    // attachment disposition becomes a TIdAttachment.
    auto* text = dynamic_cast<TIdText*>(&message.PartList().PartAt(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->ContentType(), "text/plain; charset=us-ascii");
    EXPECT_EQ(text->ContentTransfer(), "7bit");
    EXPECT_EQ(Lines(text->TextLines()), (std::vector<std::string>{"Hello", ".dotted"}));

    auto* attachment = dynamic_cast<TIdAttachment*>(&message.PartList().PartAt(1));
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->ContentType(), "application/octet-stream; name=\"data.bin\"");
    EXPECT_EQ(attachment->ContentTransfer(), "base64");
    EXPECT_EQ(attachment->PartDisposition(), "attachment; filename=\"data.bin\"");
    EXPECT_EQ(attachment->PartFileName(), "data.bin");
    // The attachment owns a data file in the private folder, named with the "Att" prefix and
    // holding the decoded bytes.
    EXPECT_TRUE(attachment->OwnsDataFile());
    EXPECT_EQ(fs::path(attachment->DataFilePath()).parent_path(), fs::path(TempFolder.Path()));
    EXPECT_EQ(fs::path(attachment->DataFilePath()).filename().string().substr(0, 3), "Att");
    EXPECT_EQ(FileBytes(attachment->DataFilePath()), data);
}

TEST(ReaderParts, TwoAttachmentsGetTwoFilesThatGoWithTheirMessage)
{
    const std::set<std::string> before = DataFiles();
    std::string paths[2];
    {
        Reader reader(kMultipart + "--XyZ\r\nContent-Disposition: attachment; filename=one\r\n"
                                   "Content-Transfer-Encoding: base64\r\n\r\n"
            + Base64Lines("first file") + "--XyZ\r\nContent-Disposition: attachment; filename=two\r\n"
                                          "Content-Transfer-Encoding: base64\r\n\r\n"
            + Base64Lines("second file") + "--XyZ--\r\n.\r\n");
        TIdMessage message;
        reader.ReadWhole(message);
        ASSERT_EQ(message.PartList().ItemCount(), 2);
        for (int i = 0; i < 2; ++i)
            paths[i] = dynamic_cast<TIdAttachment&>(message.PartList().PartAt(i)).DataFilePath();
        // Each attachment has a file of its own.
        EXPECT_NE(paths[0], paths[1]);
        EXPECT_EQ(FileBytes(paths[0]), "first file");
        EXPECT_EQ(FileBytes(paths[1]), "second file");
    }
    // Once the message is destroyed at the end of the block, both files are gone and the folder
    // matches its state before.
    EXPECT_FALSE(fs::exists(paths[0]));
    EXPECT_FALSE(fs::exists(paths[1]));
    EXPECT_EQ(DataFiles(), before);
}

// mixed { related { alternative { text }, attachment }: the related closing
// line arrives after the alternative one, outside any part, and ends the
// related part so that the attachment after it is still found.
TEST(ReaderParts, ParentClosingLineOutsideAPartKeepsTheLaterAttachment)
{
    Reader reader(kMultipart + "--XyZ\r\nContent-Type: multipart/related; boundary=R\r\n\r\n"
                               "--R\r\nContent-Type: multipart/alternative; boundary=A\r\n\r\n"
                               "--A\r\nContent-Type: text/plain\r\n\r\ntext\r\n--A--\r\n\r\n--R--\r\n"
                               "--XyZ\r\nContent-Type: text/plain; name=notes.txt\r\n\r\none\r\ntwo\r\n"
                               "--XyZ--\r\n.\r\n");
    TIdMessage message;
    reader.ReadWhole(message);
    // Four parts are listed, and the attachment after the nested structure comes last, at index 3.
    ASSERT_EQ(message.PartList().ItemCount(), 4);
    auto* attachment = dynamic_cast<TIdAttachment*>(&message.PartList().PartAt(3));
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->PartFileName(), "notes.txt");
    // The line end before the boundary line belongs to the boundary.
    EXPECT_EQ(FileBytes(attachment->DataFilePath()), "one\r\ntwo");
    // The closing lines are structure, no body text.
    EXPECT_EQ(Lines(message.Body()), (std::vector<std::string>{""}));
}

TEST(ReaderParts, UuencodedBlockBecomesAnAttachment)
{
    // 100 bytes of i*7 wrapping in char, so the data covers many byte values and takes three
    // uuencoded lines (45, 45 and 10 bytes).
    std::string data;
    for (int i = 0; i < 100; ++i)
        data += static_cast<char>(i * 7);
    // "begin 644 cat.txt" opens the block with a mode and the file name. The lines up to "end"
    // decode into the attachment, and the text around the block stays in Body.
    Reader reader("Subject: uu\r\n\r\nsee below\r\nbegin 644 cat.txt\r\n" + UuencodedLines(data) + "end\r\nbye\r\n.\r\n");
    TIdMessage message;
    reader.ReadWhole(message);
    ASSERT_EQ(message.PartList().ItemCount(), 1);
    auto& attachment = dynamic_cast<TIdAttachment&>(message.PartList().PartAt(0));
    EXPECT_EQ(attachment.PartFileName(), "cat.txt");
    EXPECT_EQ(FileBytes(attachment.DataFilePath()), data);
    EXPECT_EQ(Lines(message.Body()), (std::vector<std::string>{"see below", "bye"}));
}

// One case of a base64 part's decoded bytes and the text lines they must give.
struct TextCase {
    const char* Name;
    std::string Decoded; // bytes of the part as the decoder writes them
    std::vector<std::string> Lines;
};

class ReaderTextPart : public testing::TestWithParam<TextCase> {};

TEST_P(ReaderTextPart, DecodedBytesSplitIntoLines)
{
    const TextCase& c = GetParam();
    // The part gives only a transfer encoding, no Content-Type, and is still read as a text part.
    Reader reader(kMultipart + "--XyZ\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(c.Decoded)
        + "--XyZ--\r\n.\r\n");
    TIdMessage message;
    reader.ReadWhole(message);
    ASSERT_EQ(message.PartList().ItemCount(), 1);
    EXPECT_EQ(Lines(dynamic_cast<TIdText&>(message.PartList().PartAt(0)).TextLines()), c.Lines);
}

// CR LF, a lone LF or a lone CR each end a line, and a final line end adds no empty line. NUL
// bytes are dropped without splitting, so "d\0\0e" gives "de" and a last lone "\0" gives no line.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderTextPart,
    testing::Values(TextCase{"NoFinalLineEnd", "a\r\nb", {"a", "b"}},
        TextCase{"FinalLineEndAddsNoLine", "a\r\nb\r\n", {"a", "b"}},
        TextCase{"LoneLFAndLoneCR", "a\nb\rc", {"a", "b", "c"}},
        TextCase{"EmptyLinesKept", "a\r\n\r\nb", {"a", "", "b"}},
        TextCase{"NulBytesAloneAreDropped", std::string("ab\0c\r\nd\0\0e\r\n\0", 13), {"abc", "de"}},
        TextCase{"EightBitBytesPass", "\xe8\xed\r\n\xff", {"\xe8\xed", "\xff"}}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(ReaderParts, EmptyTextPartGivesNoLines)
{
    // An empty base64 body still makes one text part, with no lines.
    Reader reader(kMultipart + "--XyZ\r\nContent-Transfer-Encoding: base64\r\n\r\n--XyZ--\r\n.\r\n");
    TIdMessage message;
    reader.ReadWhole(message);
    ASSERT_EQ(message.PartList().ItemCount(), 1);
    EXPECT_EQ(dynamic_cast<TIdText&>(message.PartList().PartAt(0)).TextLines().Count(), 0);
}

TEST(ReaderParts, PartHeaderCutOffByTheEndLine)
{
    // The "." arrives inside the part header, so the part's kind is never known and the read
    // throws without adding a part.
    Reader reader(kMultipart + "--XyZ\r\nContent-Type: text/plain\r\n.\r\n");
    TIdMessage message;
    int begins = 0;
    int ends = 0;
    reader.Client.OnWorkBegin = [&](TComponent&, TWorkMode, int64_t) { ++begins; };
    reader.Client.OnWorkEnd = [&](TComponent&, TWorkMode) { ++ends; };
    try {
        reader.ReadWhole(message);
        ADD_FAILURE() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Unknown Message Part Type.");
    }
    EXPECT_EQ(message.PartList().ItemCount(), 0);
    // The header read and the body read each open and close one work phase, even though the body
    // read fails.
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
}

// One failing part, sent after a first complete text part; Message is the exception text expected.
struct FailedPart {
    const char* Name;
    std::string Part; // the part's header and body, after its boundary line
    std::string Message;
    int Parts;        // parts finished before the failure
};

class ReaderFailedPart : public testing::TestWithParam<FailedPart> {};

TEST_P(ReaderFailedPart, AddsNoPartAndLeavesNoDataFile)
{
    const FailedPart& c = GetParam();
    const std::set<std::string> before = DataFiles();
    // The leading text part is finished before any failure, and the server closes after its bytes.
    Reader reader(kMultipart + "--XyZ\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--XyZ\r\n" + c.Part, true);
    TIdMessage message;
    try {
        reader.ReadWhole(message);
        ADD_FAILURE() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
    // The parts finished before the failure stay.
    EXPECT_EQ(message.PartList().ItemCount(), c.Parts);
    // No data file of the failed part may remain.
    EXPECT_EQ(DataFiles(), before);
}

// In the first case the base64 data is cut by the server's close, leaving one finished part. In
// the second, a second text part completes, then a uuencoded block whose line fits no alphabet
// fails, leaving two.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderFailedPart,
    testing::Values(
        FailedPart{"PeerClosesInTheData",
            "Content-Disposition: attachment; filename=x\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n",
            "Connection Closed Gracefully.", 1},
        FailedPart{"UnknownUuencoding",
            "Content-Type: text/plain\r\n\r\nsecond\r\n--XyZ--\r\nbegin 600 y.bin\r\n~~~~\r\n`\r\nend\r\n.\r\n",
            "Unrecognized UUE encoding scheme.", 2}),
    [](const auto& test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------- through the POP3 client

TEST(ReaderThroughPOP3, DecodingErrorInsideRetrEndsTheSession)
{
    const std::set<std::string> before = DataFiles();
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"),
            // The block's first line fits no alphabet, so its decoding fails
            // with the rest of the message still unread.
            S::Send("+OK\r\nSubject: uu\r\n\r\nbegin 644 x.bin\r\n~~~~\r\n+OK\r\nend\r\n.\r\n")},
        // No QUIT: the server is to commit nothing of a broken session.
        {S::ExpectClose()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    TIdMessage message;
    // Decoding fails with message lines still unread.
    EXPECT_EQ(MessageOf<EIdException>([&] { client.FetchWholeMessage(1, message); }), "Unrecognized UUE encoding scheme.");
    // The client drops the connection instead of sending QUIT. A later command raises
    // EIdNotConnected, and no data file is left.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(client.MarkDeleted(1), EIdNotConnected);
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(DataFiles(), before);
}

// A client whose header processing fails after the whole block was read.
class FailingHeaderPOP3 : public TIdPOP3 {
public:
    // Runs the real header read first, so the whole block is consumed, then fails at that known
    // point.
    void ReadMessageHeader(TIdMessage& message, const std::string& endText, std::string& lastLine) override
    {
        TIdPOP3::ReadMessageHeader(message, endText, lastLine);
        throw EConvertError("header processing failed");
    }
};

TEST(ReaderThroughPOP3, HeaderProcessingFailureAtTheEndLineLeavesTheSessionInStep)
{
    // The TOP reply's header ends with the empty line and ".". The RETR reply's header ends at "."
    // alone, so after either failure nothing of the message is left unread.
    ScriptedServer server(Steps({Login(),
        {S::Expect("TOP 1 0"), S::Send("+OK\r\nSubject: a\r\n\r\n.\r\n"), S::Expect("RETR 1"),
            S::Send("+OK\r\nSubject: a\r\n.\r\n"), S::Expect("STAT"), S::SendLine("+OK 1 50")},
        Quit()}));
    FailingHeaderPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_THROW(client.FetchHeaderOnly(1, message), EConvertError);
    EXPECT_TRUE(client.IsConnected());
    // A RETR whose header block is ended by "." has nothing more to read either.
    EXPECT_THROW(client.FetchWholeMessage(1, message), EConvertError);
    EXPECT_TRUE(client.IsConnected());
    // STAT answered with 1 shows the replies are read in step, with no leftover lines from the
    // failed fetches.
    EXPECT_EQ(client.FetchMessageCount(), 1);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST(ReaderThroughPOP3, HeaderProcessingFailureBeforeTheBodyEndsTheSession)
{
    // Here the header ends at the empty line, and "+OK" and "." are still unread when the override
    // throws. The client must drop the connection, since those lines would otherwise be read as
    // the next reply.
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: a\r\n\r\n+OK\r\n.\r\n"), S::ExpectClose()}}));
    FailingHeaderPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_THROW(client.FetchWholeMessage(1, message), EConvertError);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.Finish());
}

} // namespace
