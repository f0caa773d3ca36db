#include "Digest.h"
#include "IdCoderHeader.h"
#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageClient.h"
#include "LoopbackPeer.h"
#include "Prerequisite.h"
#include "PrivateTempFolder.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test::ConnectTo;
using test::LoopbackPeer;
using test::PeerSocket;

// Data files of attachments, written and read back, go to a folder of this
// program's own.
const TPrivateTempFolder& TempFolder = RegisterPrivateTempFolder("kv-writer-");

// What WriteMessage puts on a connection to a peer that only listens.
std::string Sent(TIdMessage& message, bool headersOnly = false, TIdMessageClient* client = nullptr)
{
    std::string received;
    LoopbackPeer peer([&received](PeerSocket& socket) { received = socket.ReceiveAll(); });
    TIdMessageClient own;
    TIdMessageClient& writer = client != nullptr ? *client : own;
    ConnectTo(writer, peer.Port());
    writer.WriteMessage(message, headersOnly);
    writer.CloseConnection();
    peer.Join();
    return received;
}

// The message read back by our own reader from a peer that sends the written
// lines as a POP3 server sends a message: still dot-stuffed, ended by ".".
void ReadBack(const std::string& wire, TIdMessage& message)
{
    LoopbackPeer peer([&wire](PeerSocket& socket) {
        socket.Send(wire + ".\r\n");
        socket.ReceiveAll();
    });
    TIdMessageClient reader;
    ConnectTo(reader, peer.Port());
    std::string lastLine;
    reader.ReadMessageHeader(message, "", lastLine);
    if (lastLine.empty())
        reader.ReadMessageBody(message, ".");
    reader.CloseConnection();
    peer.Join();
}

// The message as the receiving end stores it: each line that begins with "."
// loses one.
std::string Unstuffed(const std::string& wire)
{
    std::string message;
    size_t start = 0;
    while (start < wire.size()) {
        size_t end = wire.find('\n', start);
        end = end == std::string::npos ? wire.size() : end + 1;
        const size_t skip = wire[start] == '.' ? 1 : 0;
        message.append(wire, start + skip, end - start - skip);
        start = end;
    }
    return message;
}

// Python runs under a time limit, so that a parser that hangs fails the test
// instead of holding it.
const std::string Python = "timeout 60 python3";

bool PythonAvailable()
{
    static const bool available = std::system((Python + " -c 'import email' >/dev/null 2>&1").c_str()) == 0;
    return available;
}

constexpr const char* NoPython = "python3 with its email package is not installed";

// What Python's email package finds in each message (see
// parse_sent_message.py): one block of lines a message, its texts in charset.
std::vector<std::string> ParsedByPython(const std::vector<std::string>& wires, const std::string& charset = "latin-1")
{
    std::string command = Python + " '" KV_SOURCE_DIR "/tests/pop3/parse_sent_message.py' --charset " + charset;
    for (size_t i = 0; i < wires.size(); ++i) {
        const std::string path = TempFolder.Path() + "/sent" + std::to_string(i) + ".eml";
        TFileStream file(path, TFileMode::fmCreate);
        file.WriteText(Unstuffed(wires[i]));
        file.Flush();
        command += " '" + path + "'";
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run python3");
    std::string output;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), got);
    if (const int status = ::pclose(pipe.release()); status != 0)
        throw std::runtime_error("python3 failed or ran out of time (status " + std::to_string(status) + ")");
    std::vector<std::string> blocks;
    for (size_t start = 0; start < output.size();) {
        size_t next = output.find("\ndefects ", start);
        next = next == std::string::npos ? output.size() : next + 1;
        blocks.push_back(output.substr(start, next - start));
        start = next;
    }
    return blocks;
}

std::string ParsedByPython(const std::string& wire, const std::string& charset = "latin-1")
{
    const std::vector<std::string> blocks = ParsedByPython(std::vector<std::string>{wire}, charset);
    return blocks.empty() ? std::string() : blocks.front();
}

std::string Hex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        hex += Digits[static_cast<unsigned char>(c) >> 4];
        hex += Digits[static_cast<unsigned char>(c) & 15];
    }
    return hex.empty() ? "-" : hex;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The body: what follows the first empty line.
std::string BodyOf(const std::string& wire)
{
    const size_t end = wire.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : wire.substr(end + 4);
}

std::string HeaderOf(const std::string& wire)
{
    return wire.substr(0, wire.find("\r\n\r\n") + 2);
}

// The names of the header fields on the wire, lower-cased and joined by ",",
// as parse_sent_message.py lists them.
std::string WireHeaderNames(const std::string& wire)
{
    std::string names;
    std::istringstream lines(HeaderOf(wire));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == ' ' || line[0] == '\t')
            continue;
        names += (names.empty() ? "" : ",") + LowerCase(line.substr(0, line.find(':')));
    }
    return names;
}

// What is wrong with the lines of a wire, if anything: every line must end
// in CR LF and hold at most 998 octets before it, none may be a lone "."
// (the end of the transfer), and the header block, up to its empty line,
// may hold no line of blanks alone.
std::string WireProblem(const std::string& wire)
{
    bool inHeader = true;
    size_t start = 0;
    while (start < wire.size()) {
        const size_t end = wire.find("\r\n", start);
        if (end == std::string::npos)
            return "the wire does not end in CR LF";
        const std::string_view line = std::string_view(wire).substr(start, end - start);
        const std::string shown = "line " + std::string(line.substr(0, 60));
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return shown + ": a CR or LF inside";
        if (line.size() > 998)
            return shown + ": " + std::to_string(line.size()) + " octets";
        if (line == ".")
            return "a line \".\"";
        if (inHeader && line.empty())
            inHeader = false;
        else if (inHeader && line.find_first_not_of(" \t") == std::string_view::npos)
            return "a line of blanks in the header";
        start = end + 2;
    }
    return {};
}

// Whether bytes are whole characters of charset, as iconv reads them: none
// cut short, none invalid, and for ISO-2022-JP back in ASCII at the end.
bool WholeCharacters(const std::string& charset, const std::string& bytes)
{
    const iconv_t reader = ::iconv_open("UTF-8", charset.c_str());
    if (reader == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string input = bytes;
    char* in = input.data();
    size_t inLeft = input.size();
    std::string output(input.size() * 4 + 16, '\0');
    char* out = output.data();
    size_t outLeft = output.size();
    const bool converted = ::iconv(reader, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    ::iconv_close(reader);
    const size_t shift = bytes.rfind('\x1b');
    const bool backInAscii = shift == std::string::npos || bytes.compare(shift, 3, "\x1b(B") == 0;
    return converted && inLeft == 0 && backInAscii;
}

// What is wrong with the encoded words of a header block, if anything: each
// stands whole on one line ("=?", charset, "?", letter, "?", text and "?="),
// holds whole characters of its charset, and stands on a line of at most 76
// characters (RFC 2047 section 2).
std::string EncodedWordProblem(const std::string& header)
{
    std::istringstream lines(header);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r'))
            line.pop_back();
        if (line.find("=?") != std::string::npos && line.size() > 76)
            return "a line of " + std::to_string(line.size()) + " characters: " + line;
        std::istringstream tokens(line);
        for (std::string token; tokens >> token;) {
            // A word cut by a fold lacks its end on the line of its start.
            if (token.find("=?") == std::string::npos)
                continue;
            const size_t letter = token.find('?', 2) + 1;
            const size_t end = letter == 0 || letter + 1 >= token.size() || token[letter + 1] != '?'
                ? std::string::npos
                : token.find("?=", letter + 2);
            if (!token.starts_with("=?") || end == std::string::npos)
                return "a word cut by a fold: " + line;
            const std::vector<THeaderTextRun> runs =
                SplitEncodedWords(token.substr(0, end + 2), TEncodedWordCharsets::Every);
            if (runs.size() != 1 || !runs[0].Encoded)
                return "not one encoded word: " + token;
            if (!WholeCharacters(runs[0].Charset, runs[0].Bytes))
                return "a word that splits a character: " + token;
        }
    }
    return {};
}

// Whether the lines stand on the wire one right after the other.
bool HoldsLines(const std::string& wire, const std::vector<std::string>& lines)
{
    const std::string block = Joined(lines);
    return wire.starts_with(block) || wire.find("\n" + block) != std::string::npos;
}

std::string WriteDataFile(const std::string& name, const std::string& bytes)
{
    const std::string path = TempFolder.Path() + "/" + name;
    TFileStream file(path, TFileMode::fmCreate);
    file.WriteText(bytes);
    file.Flush();
    return path;
}

std::string Bytes58()
{
    std::string bytes;
    for (int i = 0; i < 58; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

const std::string Base64Of58 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
    "OQ==\r\n";

const std::string Mixed = "=_NextPart_2rfkzvxqsadvnqw3nerasdf";
const std::string Related = "=_NextPart_2relrfksadvnqzvxqw3nerasdf";
const std::string Alternative = "=_NextPart_2altrfkzvxqsadvnqw3nerasdf";

// The writer's defaults follow the user's language; these tests run in a
// Western one.
class MessageWriter : public testing::Test {
protected:
    const ScopedEnvironment FLanguage{{"LC_ALL", "en_US.UTF-8"}};

    void SetUp() override
    {
        FMessage.SetDate(EncodeDate(2003, 11, 6) + EncodeTime(8, 5, 9, 0));
        FMessage.From().SetAddress("jan@example.cz");
        FMessage.SetSubject("Hello");
    }
    std::string DateLine() const { return "Date: " + FormatMailDate(FMessage.Date(), false); }

    TIdText& AddText(std::vector<std::string> lines, std::string contentType = {})
    {
        TIdText& text = FMessage.PartList().Add<TIdText>();
        for (std::string& line : lines)
            text.TextLines().Add(std::move(line));
        if (!contentType.empty())
            text.SetContentType(contentType);
        return text;
    }

    TIdAttachment& AddAttachment(const std::string& name, const std::string& bytes)
    {
        return FMessage.PartList().Add<TIdAttachment>(WriteDataFile(name, bytes));
    }

    TIdMessage FMessage;
};

// ------------------------------------------------------------- exact lines

TEST_F(MessageWriter, NoPartsSendsTheBodyDotStuffed)
{
    FMessage.Body().Add("Hello");
    FMessage.Body().Add(".hidden");
    FMessage.Body().Add(".");
    EXPECT_EQ(Sent(FMessage), Joined({"From: jan@example.cz", "Subject: Hello", DateLine(), "X-Priority: 3",
                                  "X-Library: Tresavio Mail 8.21", "", "Hello", "..hidden", ".."}));
}

TEST_F(MessageWriter, HeadersOnlySendsTheHeaderAndTheEmptyLine)
{
    FMessage.Body().Add("never sent");
    EXPECT_EQ(Sent(FMessage, true), Joined({"From: jan@example.cz", "Subject: Hello", DateLine(), "X-Priority: 3",
                                        "X-Library: Tresavio Mail 8.21", ""}));
}

TEST_F(MessageWriter, TwoTextPartsAreAlternativesWithDefaults)
{
    AddText({"caf\xE9", ".", "a=b"});
    AddText({"<p>second</p>"}, "text/html");
    const std::string wire = Sent(FMessage);
    // The Content-Type, longer than 78 characters, folds at its blank.
    EXPECT_EQ(HeaderOf(wire), Joined({"From: jan@example.cz", "Subject: Hello", "Content-Type: multipart/alternative;",
                                  " boundary=\"" + Mixed + "\"", "MIME-Version: 1.0", DateLine(), "X-Priority: 3",
                                  "X-Library: Tresavio Mail 8.21"}));
    EXPECT_EQ(BodyOf(wire),
        Joined({"This is a multi-part message in MIME format", "", "--" + Mixed,
            "Content-Type: text/plain; charset=\"ISO-8859-1\"", "Content-Transfer-Encoding: quoted-printable", "",
            "caf=E9", "..", "a=3Db", "", "--" + Mixed,
            "Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "", "<p>second</p>", "",
            "--" + Mixed + "--"}));
    // The charset of the text beyond ASCII is named on the wire only.
    const TIdText& first = static_cast<const TIdText&>(FMessage.PartList().PartAt(0));
    EXPECT_EQ(first.ContentType(), "text/plain");
    EXPECT_EQ(first.ContentTransfer(), "quoted-printable");
    // The caller's text stays as it was given.
    EXPECT_EQ(first.TextLines()[1], ".");
}

TEST_F(MessageWriter, TextAndAttachmentsInMime)
{
    FMessage.Body().Add("See the files.");
    AddText({"first"});
    AddText({"second"});
    AddAttachment("data.bin", Bytes58());
    TIdAttachment& typed = AddAttachment("notes.txt", "x");
    typed.SetContentType("text/plain");
    typed.SetContentTransfer("base64");
    typed.SetPartDisposition("inline");
    EXPECT_EQ(BodyOf(Sent(FMessage)),
        Joined({"This is a multi-part message in MIME format", "", "--" + Mixed, "Content-Type: text/plain",
            "Content-Transfer-Encoding: 7bit", "", "See the files.", "", "--" + Mixed,
            "Content-Type: multipart/alternative; ", "        boundary=\"" + Alternative + "\"", "",
            "--" + Alternative, "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
            "first", "", "", "--" + Alternative, "Content-Type: text/plain",
            "Content-Transfer-Encoding: quoted-printable", "", "second", "", "", "--" + Alternative + "--", "",
            "--" + Mixed, "Content-Type: application/octet-stream;", "        name=\"data.bin\"",
            "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;", "        filename=\"data.bin\"",
            ""})
            + Base64Of58
            + Joined({"", "", "--" + Mixed, "Content-Type: text/plain;", "        name=\"notes.txt\"",
                "Content-Transfer-Encoding: base64", "Content-Disposition: inline;", "        filename=\"notes.txt\"",
                "", "eA==", "", "--" + Mixed + "--"}));
}

TEST_F(MessageWriter, RelatedPartUsesTheRelatedBoundary)
{
    AddText({"<img src=\"cid:logo\">"}, "text/html");
    TIdAttachment& logo = AddAttachment("logo.png", "PNG");
    logo.ExtraHeaders().HeaderValue("Content-ID", "<logo>");
    const std::string wire = Sent(FMessage);
    EXPECT_EQ(FMessage.ContentType(),
        "multipart/related; type=\"multipart/alternative\"; boundary=\"" + Related + "\"");
    EXPECT_EQ(BodyOf(wire),
        Joined({"This is a multi-part message in MIME format", "", "--" + Related, "Content-Type: text/html",
            "Content-Transfer-Encoding: quoted-printable", "", "<img src=3D\"cid:logo\">", "", "", "--" + Related,
            "Content-Type: application/octet-stream;", "        name=\"logo.png\"",
            "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;", "        filename=\"logo.png\"",
            "Content-ID: <logo>", "", "UE5H", "", "--" + Related + "--"}));
}

TEST_F(MessageWriter, UuencodedAttachmentsFollowTheBody)
{
    FMessage.SetEncoding(TIdMessageEncoding::meUU);
    FMessage.Body().Add("Files below.");
    AddAttachment("data.bin", "ABCDEFGHIJKLMN");
    const std::string wire = Sent(FMessage);
    EXPECT_EQ(wire.find("MIME-Version"), std::string::npos);
    // Fourteen bytes give a line whose length character is "."; it is stuffed.
    EXPECT_EQ(BodyOf(wire), Joined({"Files below.", "", "begin 660 data.bin", "..04)#1$5&1TA)2DM,34X`", "`", "end", ""}));
}

TEST_F(MessageWriter, XxencodedAttachments)
{
    FMessage.SetEncoding(TIdMessageEncoding::meUU);
    FMessage.SetAttachmentEncoding("XXE");
    AddAttachment("data.bin", "ABCDEFGHIJKLMN");
    EXPECT_EQ(BodyOf(Sent(FMessage)), Joined({"", "begin 660 data.bin", "CEI71F2J4FoV7GYhAHIs+", "+", "end", ""}));
}

TEST_F(MessageWriter, NoEncodeSendsWhatIsStoredDotStuffed)
{
    FMessage.SetNoEncode(true);
    FMessage.HeaderLines().Add("Subject: as stored");
    FMessage.HeaderLines().Add("X-Tag: raw");
    FMessage.Body().Add("raw line");
    FMessage.Body().Add(".");
    FMessage.Body().Add(".dot");
    EXPECT_EQ(Sent(FMessage), Joined({"Subject: as stored", "X-Tag: raw", "", "raw line", "..", "..dot"}));
}

TEST_F(MessageWriter, JapaneseLanguageSendsBodyLinesInJis)
{
    const ScopedEnvironment language({{"LC_ALL", "ja_JP.UTF-8"}});
    FMessage.Body().Add("\x88\x9F");
    FMessage.Body().Add(".\x88\x9F");
    EXPECT_EQ(BodyOf(Sent(FMessage)), Joined({"\x1b$B0!\x1b(B", "..\x1b$B0!\x1b(B"}));
}

TEST_F(MessageWriter, LongSubjectGoesOutInFoldedWordsThatBothReadersJoin)
{
    std::string subject = "caf\xE9";
    while (subject.size() < 200)
        subject += " caf\xE9";
    FMessage.SetSubject(subject);
    const std::string wire = Sent(FMessage);
    // The first word fits the line of "Subject:", 76 characters.
    EXPECT_NE(HeaderOf(wire).find("\r\nSubject: =?ISO-8859-1?Q?caf=E9_caf=E9_caf=E9_caf=E9_caf=E9_caf=E9_caf=E9_c?=\r\n"),
        std::string::npos)
        << wire;
    EXPECT_NE(HeaderOf(wire).find("?=\r\n =?ISO-8859-1?Q?"), std::string::npos) << wire;
    TIdMessage back;
    ReadBack(wire, back);
    EXPECT_EQ(back.Subject(), subject) << wire;
    KV_REQUIRE(PythonAvailable(), NoPython);
    const std::string parsed = ParsedByPython(wire);
    EXPECT_NE(parsed.find("subject " + Hex(subject) + "\n"), std::string::npos) << parsed;
}

// ------------------------------------------------------- dot-stuffing paths

struct StuffingCase {
    const char* label;
    std::function<void(TIdMessage&)> fill;
};

std::ostream& operator<<(std::ostream& out, const StuffingCase& c)
{
    return out << c.label;
}

class DotStuffing : public MessageWriter, public testing::WithParamInterface<StuffingCase> {};

// A line "." in the caller's text never reaches the wire as it stands, so
// that it cannot end an SMTP transfer early and let the rest pass as commands.
TEST_P(DotStuffing, NoLoneDotLineIsSent)
{
    GetParam().fill(FMessage);
    const std::string wire = Sent(FMessage);
    EXPECT_FALSE(wire.starts_with(".\r\n")) << wire;
    EXPECT_EQ(wire.find("\n.\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\n..\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("QUIT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, DotStuffing,
    testing::Values(StuffingCase{"Body",
                        [](TIdMessage& m) {
                            m.Body().Add(".");
                            m.Body().Add("QUIT");
                        }},
        StuffingCase{"QuotedPrintableText",
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.TextLines().Add(".");
                text.TextLines().Add("QUIT");
            }},
        StuffingCase{"QuotedPrintableSoftBreakBeforeADot",
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.TextLines().Add(std::string(72, 'x') + ".");
                text.TextLines().Add("QUIT");
            }},
        StuffingCase{"SevenBitText",
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.SetContentTransfer("7bit");
                text.TextLines().Add(".");
                text.TextLines().Add("QUIT");
            }},
        StuffingCase{"LineFeedInsideATextLine",
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.SetContentTransfer("8bit");
                text.TextLines().Add("a\r\n.\r\nQUIT");
            }},
        StuffingCase{"NoEncodeBody",
            [](TIdMessage& m) {
                m.SetNoEncode(true);
                m.HeaderLines().Add("Subject: x");
                m.Body().Add(".");
                m.Body().Add("QUIT");
            }},
        StuffingCase{"RawHeaderLine",
            [](TIdMessage& m) {
                m.HeaderLines().Add("Received: from a");
                m.HeaderLines().Add(".");
                m.Body().Add("QUIT");
            }}),
    [](const testing::TestParamInfo<StuffingCase>& row) { return std::string(row.param.label); });

TEST_F(MessageWriter, WritingTwiceSendsTheSameText)
{
    AddText({".first", "second"});
    AddText({"third"});
    const std::string once = BodyOf(Sent(FMessage));
    EXPECT_EQ(BodyOf(Sent(FMessage)), once);
    EXPECT_NE(once.find("\r\n..first\r\n"), std::string::npos);
}

// ------------------------------------------------------- header injection

TEST_F(MessageWriter, SubjectWithALineBreakCannotAddABcc)
{
    FMessage.SetSubject("Hello\r\nBcc: victim@example.cz");
    FMessage.Body().Add("text");
    const std::string wire = Sent(FMessage);
    const std::string header = HeaderOf(wire);
    EXPECT_EQ(header.find("\r\nBcc"), std::string::npos) << header;
    EXPECT_NE(header.find("Subject: Hello  Bcc: victim@example.cz\r\n"), std::string::npos) << header;
    KV_REQUIRE(PythonAvailable(), NoPython);
    const std::string parsed = ParsedByPython(wire);
    EXPECT_NE(parsed.find("subject " + Hex("Hello  Bcc: victim@example.cz") + "\n"), std::string::npos) << parsed;
}

TEST_F(MessageWriter, AttachmentNameWithALineBreakStaysInItsHeaderLine)
{
    TIdAttachment& attachment = AddAttachment("a.bin", "x");
    attachment.SetPartFileName("a\r\nX-Injected yes");
    const std::string wire = Sent(FMessage);
    EXPECT_EQ(wire.find("\r\nX-Injected"), std::string::npos) << wire;
    EXPECT_NE(wire.find("        name=\"a  X-Injected yes\"\r\n"), std::string::npos) << wire;
}

// ------------------------------------------------------ status and progress

TEST_F(MessageWriter, StatusBeforeEachBlockAndWriteProgressOverTheBody)
{
    AddText({"one"});
    AddText({"two"});
    AddAttachment("data.bin", Bytes58());
    TIdMessageClient client;
    std::vector<std::string> statuses;
    client.OnStatus = [&](TComponent&, TIdStatus status, const std::string& text) {
        EXPECT_EQ(status, TIdStatus::hsStatusText);
        statuses.push_back(text);
    };
    int begins = 0;
    int ends = 0;
    int64_t total = 0;
    client.OnWorkBegin = [&](TComponent&, TWorkMode mode, int64_t) { begins += mode == TWorkMode::wmWrite; };
    client.OnWork = [&](TComponent&, TWorkMode mode, int64_t count) {
        if (mode == TWorkMode::wmWrite)
            total = count;
    };
    client.OnWorkEnd = [&](TComponent&, TWorkMode mode) { ends += mode == TWorkMode::wmWrite; };
    const std::string wire = Sent(FMessage, false, &client);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Encoding text", "Encoding text", "Encoding attachment"}));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(total, static_cast<int64_t>(BodyOf(wire).size()));
}

TEST_F(MessageWriter, MissingDataFileFailsTheWrite)
{
    FMessage.PartList().Add<TIdAttachment>(TempFolder.Path() + "/missing.bin");
    EXPECT_THROW(Sent(FMessage), EFOpenError);
}

// A handler that raises at the end of the body: after a whole body its error
// is the write's; after a failed body the body's own error is reported. Either
// way it reaches the caller instead of ending the program.
TEST_F(MessageWriter, AThrowingOnWorkEndReachesTheCaller)
{
    const struct {
        const char* name;
        bool missingAttachment;
        const char* expected;
    } cases[] = {
        {"whole body", false, "stop"},
        {"failed body", true, "Cannot open file"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TIdMessage message;
        message.Body().Add("text");
        if (each.missingAttachment)
            message.PartList().Add<TIdAttachment>(TempFolder.Path() + "/missing.bin");
        LoopbackPeer peer([](PeerSocket& socket) { socket.ReceiveAll(); });
        TIdMessageClient writer;
        writer.OnWorkEnd = [](TComponent&, TWorkMode mode) {
            if (mode == TWorkMode::wmWrite)
                throw EIdException("stop");
        };
        ConnectTo(writer, peer.Port());
        try {
            writer.WriteMessage(message, false);
            ADD_FAILURE() << "nothing was raised";
        } catch (const std::exception& error) {
            EXPECT_TRUE(std::string_view(error.what()).starts_with(each.expected)) << error.what();
        }
        writer.CloseConnection();
        peer.Join();
    }
}

// ------------------------------------------- round trip and independent parse

struct Expected {
    std::vector<std::string> bodyLines;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::pair<std::string, std::string>> attachments; // name, bytes
};

// What our own reader finds in a written message.
struct Found {
    std::string subject;
    std::vector<std::string> recipients; // name and address of each, one after the other
    std::vector<std::string> sender; // its name and address; none when it has neither
    Expected parts;
};

Found FoundByReader(const std::string& wire)
{
    TIdMessage back;
    ReadBack(wire, back);
    Found found;
    found.subject = back.Subject();
    for (int i = 0; i < back.Recipients().Count(); ++i) {
        found.recipients.push_back(back.Recipients().Items(i).Name());
        found.recipients.push_back(back.Recipients().Items(i).Address());
    }
    // Header processing keeps the Sender's name as it stands in the header;
    // its encoded words are decoded here, as they are for the recipients.
    const TIdEMailAddressItem& sender = back.Sender();
    if (!sender.Name().empty() || !sender.Address().empty())
        found.sender = {DecodeEncodedWords(sender.Name()), sender.Address()};
    found.parts.bodyLines.assign(back.Body().begin(), back.Body().end());
    for (int i = 0; i < back.PartList().ItemCount(); ++i) {
        TIdMessagePart& part = back.PartList().PartAt(i);
        if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
            found.parts.texts.emplace_back(text->TextLines().begin(), text->TextLines().end());
        } else {
            const auto& attachment = static_cast<const TIdAttachment&>(part);
            TMemoryStream data;
            data.LoadFromFile(attachment.DataFilePath());
            found.parts.attachments.emplace_back(attachment.PartFileName(), data.Data());
        }
    }
    return found;
}

struct RoundTripCase {
    const char* label;
    std::function<void(TIdMessage&)> fill;
    // What our reader must find and what Python must find, as the lines of
    // parse_sent_message.py after its defects, subject, headers and address
    // lines.
    Expected expected;
    std::vector<std::string> python;
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c)
{
    return out << c.label;
}

std::string TextDigest(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return Sha256Hex(text);
}

class RoundTrip : public MessageWriter, public testing::WithParamInterface<RoundTripCase> {
protected:
    void Fill()
    {
        FMessage.SetSubject("Caf\xE9 au lait");
        TIdEMailAddressItem& to = FMessage.Recipients().Add();
        to.SetName("Ji\xF8\xED Nov\xE1k");
        to.SetAddress("jiri@example.cz");
        FMessage.Recipients().Add().SetAddress("eva@example.cz");
        GetParam().fill(FMessage);
    }
};

TEST_P(RoundTrip, OwnReaderGetsTheSameMessage)
{
    Fill();
    const std::string wire = Sent(FMessage);
    const Found found = FoundByReader(wire);
    EXPECT_EQ(found.subject, "Caf\xE9 au lait");
    EXPECT_EQ(found.recipients,
        (std::vector<std::string>{"Ji\xF8\xED Nov\xE1k", "jiri@example.cz", "", "eva@example.cz"}));
    const Expected& expected = GetParam().expected;
    EXPECT_EQ(found.parts.bodyLines, expected.bodyLines) << wire;
    EXPECT_EQ(found.parts.texts, expected.texts) << wire;
    EXPECT_EQ(found.parts.attachments, expected.attachments) << wire;
}

// Python's email package reads MIME only (uuencoded blocks are plain text to it).
class IndependentParse : public RoundTrip {};

TEST_P(IndependentParse, PythonFindsTheSameStructure)
{
    Fill();
    const std::string wire = Sent(FMessage);
    KV_REQUIRE(PythonAvailable(), NoPython);
    const std::string parsed = ParsedByPython(wire);
    std::string expected = "defects 0\nsubject " + Hex("Caf\xE9 au lait") + "\nheaders " + WireHeaderNames(wire)
        + "\naddress from - jan@example.cz\naddress to " + Hex("Ji\xF8\xED Nov\xE1k")
        + " jiri@example.cz\naddress to - eva@example.cz\n";
    for (const std::string& line : GetParam().python)
        expected += line + "\n";
    EXPECT_EQ(parsed, expected) << wire;
}

std::string AttachmentLine(const std::string& type, const std::string& name, const std::string& bytes)
{
    return "part " + type + " " + Hex(name) + " " + Sha256Hex(bytes);
}

std::string TextLine(const std::string& type, const std::vector<std::string>& lines)
{
    return "part " + type + " - " + TextDigest(lines);
}

std::string ContainerLine(const std::string& type)
{
    return "part " + type + " - -";
}

const std::string Binary = [] {
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>((i * 37) & 0xFF);
    return bytes;
}();

const RoundTripCase MimeCases[] = {
        RoundTripCase{"NoParts",
            [](TIdMessage& m) {
                m.Body().Add("Hello");
                m.Body().Add(".dot");
            },
            {{"Hello", ".dot"}, {}, {}}, {TextLine("text/plain", {"Hello", ".dot"})}},
        RoundTripCase{"TwoTextParts",
            [](TIdMessage& m) {
                m.PartList().Add<TIdText>().TextLines().SetText("caf\xE9\r\n.\r\n" + std::string(100, 'x') + "\r\n");
                TIdText& html = m.PartList().Add<TIdText>();
                html.SetContentType("text/html");
                html.TextLines().Add("<p>a=b</p>");
            },
            {{"This is a multi-part message in MIME format", ""},
                {{"caf\xE9", ".", std::string(100, 'x'), ""}, {"<p>a=b</p>", ""}}, {}},
            {"part multipart/alternative - -", TextLine("text/plain", {"caf\xE9", ".", std::string(100, 'x')}),
                TextLine("text/html", {"<p>a=b</p>"})}},
        RoundTripCase{"SingleTextPartAlone",
            [](TIdMessage& m) { m.PartList().Add<TIdText>().TextLines().Add("only text"); },
            {{"This is a multi-part message in MIME format", ""}, {{"only text", ""}}, {}},
            {"part multipart/alternative - -", TextLine("text/plain", {"only text"})}},
        RoundTripCase{"TextAndMimeAttachments",
            [](TIdMessage& m) {
                m.Body().Add("See attached.");
                m.PartList().Add<TIdAttachment>(WriteDataFile("binary.dat", Binary));
                m.PartList().Add<TIdAttachment>(WriteDataFile("empty.txt", ""));
            },
            {{"This is a multi-part message in MIME format", ""}, {{"See attached.", ""}},
                {{"binary.dat", Binary}, {"empty.txt", ""}}},
            {"part multipart/mixed - -", TextLine("text/plain", {"See attached."}),
                AttachmentLine("application/octet-stream", "binary.dat", Binary),
                AttachmentLine("application/octet-stream", "empty.txt", "")}},
        RoundTripCase{"SingleTextPartBesideAnAttachment",
            [](TIdMessage& m) {
                m.PartList().Add<TIdText>().TextLines().Add("the only text");
                m.PartList().Add<TIdAttachment>(WriteDataFile("binary.dat", Binary));
            },
            {{"This is a multi-part message in MIME format", ""}, {{"the only text", "", ""}}, {{"binary.dat", Binary}}},
            {"part multipart/mixed - -", TextLine("text/plain", {"the only text", ""}),
                AttachmentLine("application/octet-stream", "binary.dat", Binary)}},
        RoundTripCase{"BodyAndTwoTextPartsBesideAnAttachment",
            [](TIdMessage& m) {
                m.Body().Add("body text");
                m.PartList().Add<TIdText>().TextLines().Add("plain");
                m.PartList().Add<TIdText>().TextLines().Add("other");
                m.PartList().Add<TIdAttachment>(WriteDataFile("binary.dat", Binary));
            },
            // The header of the alternative block comes back as a text part without text.
            {{"This is a multi-part message in MIME format", "", ""},
                {{"body text", ""}, {}, {"plain", "", ""}, {"other", "", ""}}, {{"binary.dat", Binary}}},
            {"part multipart/mixed - -", TextLine("text/plain", {"body text"}), "part multipart/alternative - -",
                TextLine("text/plain", {"plain", ""}), TextLine("text/plain", {"other", ""}),
                AttachmentLine("application/octet-stream", "binary.dat", Binary)}},
        RoundTripCase{"RelatedParts",
            [](TIdMessage& m) {
                TIdText& html = m.PartList().Add<TIdText>();
                html.SetContentType("text/html");
                html.TextLines().Add("<img src=\"cid:logo\">");
                TIdAttachment& logo = m.PartList().Add<TIdAttachment>(WriteDataFile("logo.png", Binary));
                logo.SetContentType("image/png");
                logo.ExtraHeaders().HeaderValue("Content-ID", "<logo>");
            },
            {{"This is a multi-part message in MIME format", ""}, {{"<img src=\"cid:logo\">", "", ""}},
                {{"logo.png", Binary}}},
            {"part multipart/related - -", TextLine("text/html", {"<img src=\"cid:logo\">", ""}),
                AttachmentLine("image/png", "logo.png", Binary)}}};

const RoundTripCase UuencodeCases[] = {
        RoundTripCase{"Uuencoded",
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.Body().Add("Files below.");
                m.PartList().Add<TIdAttachment>(WriteDataFile("binary.dat", Binary));
            },
            {{"Files below.", "", ""}, {}, {{"binary.dat", Binary}}}, {}},
        RoundTripCase{"Xxencoded",
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.SetAttachmentEncoding("XXE");
                m.Body().Add("Files below.");
                m.PartList().Add<TIdAttachment>(WriteDataFile("binary.dat", Binary));
            },
            {{"Files below.", "", ""}, {}, {{"binary.dat", Binary}}}, {}}};

std::string CaseName(const testing::TestParamInfo<RoundTripCase>& row)
{
    return row.param.label;
}

INSTANTIATE_TEST_SUITE_P(Mime, RoundTrip, testing::ValuesIn(MimeCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Uuencode, RoundTrip, testing::ValuesIn(UuencodeCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Mime, IndependentParse, testing::ValuesIn(MimeCases), CaseName);

// ------------------------------------------------ what the sending side keeps

// One message written as the case fills it, then read by Python and by our
// own reader.
struct SendingCase {
    const char* label;
    std::function<void(TIdMessage&)> fill;
    // Runs of lines that stand on the wire one right after the other.
    std::vector<std::vector<std::string>> lines = {};
    // Texts that no line on the wire begins with.
    std::vector<std::string> absent = {};
    // What Python finds after its defects line; not asked when empty.
    std::vector<std::string> python = {};
    // What our reader finds.
    std::string subject = {};
    std::vector<std::string> sender = {};
    // The name and address of each recipient, one after the other.
    std::vector<std::string> recipients = {};
    Expected reader = {};
    const char* locale = "en_US.UTF-8";
    // The charset in which Python gives its texts back.
    const char* charset = "latin-1";
};

std::ostream& operator<<(std::ostream& out, const SendingCase& c)
{
    return out << c.label;
}

class SendingTable : public MessageWriter, public testing::WithParamInterface<SendingCase> {};

TEST_P(SendingTable, BothReadersFindWhatWasSet)
{
    const SendingCase& c = GetParam();
    const ScopedEnvironment language({{"LC_ALL", c.locale}});
    c.fill(FMessage);
    const std::string wire = Sent(FMessage);
    EXPECT_EQ(WireProblem(wire), "") << wire;
    EXPECT_EQ(EncodedWordProblem(HeaderOf(wire)), "") << wire;
    for (const std::vector<std::string>& run : c.lines)
        EXPECT_TRUE(HoldsLines(wire, run)) << Joined(run) << "is not on the wire:\n" << wire;
    for (const std::string& text : c.absent)
        EXPECT_FALSE(wire.starts_with(text) || wire.find("\n" + text) != std::string::npos) << text << "\n" << wire;

    const Found found = FoundByReader(wire);
    EXPECT_EQ(found.subject, c.subject);
    EXPECT_EQ(found.sender, c.sender);
    EXPECT_EQ(found.recipients, c.recipients) << wire;
    EXPECT_EQ(found.parts.bodyLines, c.reader.bodyLines) << wire;
    EXPECT_EQ(found.parts.texts, c.reader.texts) << wire;
    EXPECT_EQ(found.parts.attachments, c.reader.attachments) << wire;

    if (c.python.empty())
        return;
    KV_REQUIRE(PythonAvailable(), NoPython);
    std::string expected = "defects 0\n";
    for (const std::string& line : c.python)
        expected += line + "\n";
    EXPECT_EQ(ParsedByPython(wire, c.charset), expected) << wire;
}

const std::string PreambleLine = "This is a multi-part message in MIME format";
const std::string FromJan = "address from - jan@example.cz";
const std::string PlainHeaders = "headers from,subject,date,x-priority,x-library";
const std::string MimeHeaders = "headers from,subject,content-type,mime-version,date,x-priority,x-library";
const std::string X70(70, 'x');
const std::string X71(71, 'x');
const std::vector<std::string> QuotedPrintableLines = {X70, "Cafe au lait", X71, "2025", X70, ".dot"};
const std::string QuotedName = "report.pdf\"; filename*=UTF-8''evil.exe; x=\"";
const std::string WesternName = "Ji\xF8\xED Nov\xE1k";
const std::string CzechText = "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2";
// The Czech pangram ("a far too yellow horse groaned devilish odes") in
// windows-1250, with its comma, twice.
const std::string CzechSentence = [] {
    const std::string once = "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2, \xFAp\xECl \xEF\xE1" "belsk\xE9 \xF3" "dy";
    return once + " " + once;
}();
// The pangram and a Czech name in UTF-8.
const std::string UtfEightName = "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 "
                                 "\xC3\xBAp\xC4\x9Bl \xC4\x8F\xC3\xA1" "belsk\xC3\xA9 \xC3\xB3" "dy, Ji\xC5\x99\xC3\xAD Nov\xC3\xA1k";
// "Attachment no. 1.txt" in Czech, in UTF-8.
const std::string UtfEightFileName = "P\xC5\x99\xC3\xADloha \xC4\x8D. 1.txt";
// A Japanese sentence of 39 characters in Shift-JIS.
const std::string JapaneseSentence = "\x93\xFA\x96{\x8C\xEA\x82\xCC\x8C\x8F\x96\xBC\x82\xAA\x92\xB7\x82\xA2\x82\xC6\x82\xAB\x82\xE0\x81"
                                     "A\x8A" "e\x95\x84\x8D\x86\x89\xBB\x8C\xEA\x82\xCD\x90\xB3\x82\xB5\x82\xAD\x8En\x82\xDC\x82\xE8\x90"
                                     "\xB3\x82\xB5\x82\xAD\x8FI\x82\xED\x82\xE8\x82\xDC\x82\xB7\x81" "B\x8A\xBF\x8E\x9A\x82\xC6\x89\xBC\x96\xBC";
// A message forwarded whole, with CR LF line ends and a line that begins
// with a dot.
const std::string InnerMessage = "From: eva@example.cz\r\nSubject: inner\r\n\r\n.dot line\r\nbody\r\n";

std::string SubjectLine(const std::string& subject)
{
    return "subject " + Hex(subject);
}

std::vector<std::string> With(std::vector<std::string> lines, const std::string& line)
{
    lines.push_back(line);
    return lines;
}

TIdAttachment& AttachData(TIdMessage& m, const std::string& name, const std::string& bytes)
{
    return m.PartList().Add<TIdAttachment>(WriteDataFile(name, bytes));
}

void AddLines(TStringList& list, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        list.Add(line);
}

// A message of the given subject and the Body "text", in the given
// language, which both readers read back as it was set; Python gives its
// texts in charset.
SendingCase SubjectCase(const char* label, const std::string& subject, std::vector<std::vector<std::string>> lines = {},
    std::vector<std::string> absent = {}, const char* locale = "en_US.UTF-8", const char* charset = "latin-1",
    const std::function<void(TIdMessage&)>& setUp = [](TIdMessage&) {})
{
    return {.label = label,
        .fill =
            [subject, setUp](TIdMessage& m) {
                setUp(m);
                m.SetSubject(subject);
                m.Body().Add("text");
            },
        .lines = std::move(lines),
        .absent = std::move(absent),
        .python = {SubjectLine(subject), PlainHeaders, FromJan, TextLine("text/plain", {"text"})},
        .subject = subject,
        .reader = {{"text"}, {}, {}},
        .locale = locale,
        .charset = charset};
}

// The header-charset event names UTF-8, with the given letter.
void UseUtfEight(TIdMessage& m, char letter = 'Q')
{
    m.SetOnInitializeISO([letter](TTransfer&, char& headerLetter, std::string& charset) {
        headerLetter = letter;
        charset = "UTF-8";
    });
}

void AddRecipient(TIdMessage& m, const std::string& name, const std::string& address)
{
    TIdEMailAddressItem& item = m.Recipients().Add();
    item.SetName(name);
    item.SetAddress(address);
}

SendingCase BlockEncodingInAMimeMessage(const char* label, const char* encoding)
{
    return {.label = label,
        .fill =
            [encoding](TIdMessage& m) {
                m.SetAttachmentEncoding(encoding);
                m.Body().Add("See the file.");
                AttachData(m, "data.bin", Binary);
            },
        .lines = {{"Content-Type: multipart/mixed; boundary=\"" + Mixed + "\"", "MIME-Version: 1.0"},
            {"Content-Transfer-Encoding: base64"}},
        .absent = {"begin "},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {"See the file."}), AttachmentLine("application/octet-stream", "data.bin", Binary)},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"See the file.", ""}}, {{"data.bin", Binary}}}};
}

const SendingCase SendingCases[] = {
    // A data line break ends the encoded line: no soft break "=" follows it
    // and joins the next line.
    {.label = "QuotedPrintableLinesOf70And71Characters",
        .fill = [](TIdMessage& m) { AddLines(m.PartList().Add<TIdText>().TextLines(), QuotedPrintableLines); },
        .lines = {{"Content-Transfer-Encoding: quoted-printable", "", X70, "Cafe au lait", X71, "2025", X70, "..dot", "",
            "--" + Mixed + "--"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/alternative"),
            TextLine("text/plain", QuotedPrintableLines)},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {With(QuotedPrintableLines, "")}, {}}},
    // The caller's fold right after the cut at column 78 is the only break.
    {.label = "CallersFoldAtColumn78",
        .fill =
            [](TIdMessage& m) {
                m.SetSubject("Re: " + std::string(64, 'b') + ",\r\n\tcontinued");
                m.Body().Add("See the file.");
                AttachData(m, "a.bin", "data");
            },
        .lines = {{"Subject: Re: " + std::string(64, 'b') + ",", " continued",
            "Content-Type: multipart/mixed; boundary=\"" + Mixed + "\""}},
        .python = {SubjectLine("Re: " + std::string(64, 'b') + ", continued"), MimeHeaders, FromJan,
            ContainerLine("multipart/mixed"), TextLine("text/plain", {"See the file."}),
            AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Re: " + std::string(64, 'b') + ", continued",
        .reader = {{PreambleLine, ""}, {{"See the file.", ""}}, {{"a.bin", "data"}}}},
    // Attachments are written in base64 and labelled so, whatever the label
    // or encoder asked for.
    {.label = "AttachmentLabelledQuotedPrintable",
        .fill =
            [](TIdMessage& m) {
                TIdAttachment& pdf = AttachData(m, "a.pdf", Binary);
                pdf.SetContentType("application/pdf");
                pdf.SetContentTransfer("quoted-printable");
            },
        .lines = {{"Content-Type: application/pdf;", "        name=\"a.pdf\"", "Content-Transfer-Encoding: base64",
            "Content-Disposition: attachment;", "        filename=\"a.pdf\""}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {}), AttachmentLine("application/pdf", "a.pdf", Binary)},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{"a.pdf", Binary}}}},
    // A block encoding asked for in a MIME message: the attachment still goes
    // out as a base64 part, with no uuencoded or xxencoded block.
    BlockEncodingInAMimeMessage("UuencodeSelectedInAMimeMessage", "UUE"),
    BlockEncodingInAMimeMessage("XxencodeSelectedInAMimeMessage", "XXE"),
    // A message of uuencoded blocks has no label for base64.
    {.label = "Base64SelectedInAMessageOfUuencodedBlocks",
        .fill =
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.SetAttachmentEncoding("MIME");
                m.Body().Add("Files below.");
                AttachData(m, "data.bin", Binary);
            },
        .lines = {{"Files below.", "", "begin 660 data.bin"}},
        .subject = "Hello",
        .reader = {{"Files below.", "", ""}, {}, {{"data.bin", Binary}}}},
    // Extra headers pass the guard every other value passes.
    {.label = "ExtraHeaderValueWithALineBreak",
        .fill =
            [](TIdMessage& m) {
                m.ExtraHeaders().HeaderValue("X-Note", "ok\r\nBcc: evil@example.org");
                m.Body().Add("text");
            },
        .lines = {{"X-Library: Tresavio Mail 8.21", "X-Note: ok  Bcc: evil@example.org", "", "text"}},
        .absent = {"Bcc"},
        .python = {SubjectLine("Hello"), PlainHeaders + ",x-note", FromJan, TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .reader = {{"text"}, {}, {}}},
    {.label = "ExtraHeaderLineWithALoneLineFeed",
        .fill =
            [](TIdMessage& m) {
                m.ExtraHeaders().Add("X-Note: ok\nBcc: evil@example.org");
                m.Body().Add("text");
            },
        .lines = {{"X-Note: ok Bcc: evil@example.org", "", "text"}},
        .absent = {"Bcc"},
        .python = {SubjectLine("Hello"), PlainHeaders + ",x-note", FromJan, TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .reader = {{"text"}, {}, {}}},
    {.label = "PartExtraHeaderWithAnEmptyLineAndADelimiter",
        .fill =
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.TextLines().Add("text");
                text.ExtraHeaders().Add("X-Part: a\r\n\r\n--" + Mixed + "\r\nContent-Type: text/html");
            },
        .lines = {{"X-Part: a    --" + Mixed + "  Content-Type: text/html", "", "text"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/alternative"),
            TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"text", ""}}, {}}},
    // A double quote in a file name would end the quoted name: such a name
    // goes in the form that holds any bytes.
    {.label = "DoubleQuoteInAnAttachmentName",
        .fill = [](TIdMessage& m) { AttachData(m, "a.pdf", "PDF").SetPartFileName(QuotedName); },
        .lines = {{"Content-Type: application/octet-stream;",
            "        name*0*=ISO-8859-1''report.pdf%22%3B%20filename%2A%3DUTF-8%27%27evil;",
            "        name*1*=.exe%3B%20x%3D%22", "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
            "        filename*0*=ISO-8859-1''report.pdf%22%3B%20filename%2A%3DUTF-8%27%27evil;",
            "        filename*1*=.exe%3B%20x%3D%22", ""}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {}), AttachmentLine("application/octet-stream", QuotedName, "PDF")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{QuotedName, "PDF"}}}},
    // Our reader takes "=?" in a quoted name for the start of an encoded word.
    {.label = "EncodedWordInAnAttachmentName",
        .fill = [](TIdMessage& m) { AttachData(m, "a.txt", "text").SetPartFileName("=?ISO-8859-1?Q?evil.exe?="); },
        .lines = {{"        name*0*=ISO-8859-1''%3D%3FISO-8859-1%3FQ%3Fevil.exe%3F%3D"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {}), AttachmentLine("application/octet-stream", "=?ISO-8859-1?Q?evil.exe?=", "text")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{"=?ISO-8859-1?Q?evil.exe?=", "text"}}}},
    {.label = "AttachmentNameBeyondAscii",
        .fill = [](TIdMessage& m) { AttachData(m, "a.txt", "text").SetPartFileName("caf\xE9 cr\xE8me.txt"); },
        .lines = {{"        name*0*=ISO-8859-1''caf%E9%20cr%E8me.txt"}, {"        filename*0*=ISO-8859-1''caf%E9%20cr%E8me.txt"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {}), AttachmentLine("application/octet-stream", "caf\xE9 cr\xE8me.txt", "text")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{"caf\xE9 cr\xE8me.txt", "text"}}}},
    // The begin line of a block keeps its file name on that line.
    {.label = "LineBreakInAUuencodedFileName",
        .fill =
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.Body().Add("Files below.");
                AttachData(m, "a.txt", "ABC").SetPartFileName("a.txt\r\nbegin 644 evil.exe");
            },
        .lines = {{"begin 660 a.txt  begin 644 evil.exe"}},
        .absent = {"begin 644"},
        .subject = "Hello",
        .reader = {{"Files below.", "", ""}, {}, {{"a.txt  begin 644 evil.exe", "ABC"}}}},
    {.label = "LineBreakInAXxencodedFileName",
        .fill =
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.SetAttachmentEncoding("XXE");
                m.Body().Add("Files below.");
                AttachData(m, "a.txt", "ABC").SetPartFileName("a.txt\nbegin 644 evil.exe");
            },
        .lines = {{"begin 660 a.txt begin 644 evil.exe"}},
        .absent = {"begin 644"},
        .subject = "Hello",
        .reader = {{"Files below.", "", ""}, {}, {{"a.txt begin 644 evil.exe", "ABC"}}}},
    // A content line that a delimiter begins gives the message another boundary.
    {.label = "BodyLinesThatAreDelimitersOfTheFixedBoundary",
        .fill =
            [](TIdMessage& m) {
                AddLines(m.Body(), {"before", "--" + Mixed, "--" + Mixed + "--", "after"});
                AttachData(m, "a.bin", "data");
            },
        .lines = {{"Content-Type: multipart/mixed;", " boundary=\"" + Mixed + "_1_\""},
            {"before", "--" + Mixed, "--" + Mixed + "--", "after", "", "--" + Mixed + "_1_"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {"before", "--" + Mixed, "--" + Mixed + "--", "after"}),
            AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"before", "--" + Mixed, "--" + Mixed + "--", "after", ""}},
            {{"a.bin", "data"}}}},
    // The suffix is one that no such line holds.
    {.label = "TextLinesThatAreDelimitersOfTwoBoundaries",
        .fill =
            [](TIdMessage& m) {
                TIdText& first = m.PartList().Add<TIdText>();
                first.SetContentTransfer("8bit");
                AddLines(first.TextLines(), {"--" + Alternative + "--", "--" + Mixed + "_1_"});
                TIdText& second = m.PartList().Add<TIdText>();
                second.SetContentTransfer("8bit");
                second.TextLines().Add("second");
                AttachData(m, "a.bin", "data");
            },
        .lines = {{"Content-Type: multipart/mixed;", " boundary=\"" + Mixed + "_2_\""},
            {"Content-Type: multipart/alternative; ", "        boundary=\"" + Alternative + "_1_\"", "",
                "--" + Alternative + "_1_"},
            {"--" + Alternative + "--", "--" + Mixed + "_1_", "", "", "--" + Alternative + "_1_"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            ContainerLine("multipart/alternative"),
            TextLine("text/plain", {"--" + Alternative + "--", "--" + Mixed + "_1_", ""}),
            TextLine("text/plain", {"second", ""}), AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, "", ""}, {{}, {"--" + Alternative + "--", "--" + Mixed + "_1_", "", ""},
            {"second", "", ""}}, {{"a.bin", "data"}}}},
    // A bare CR or LF inside a line ends it, before the dot-stuffing.
    {.label = "BareLineBreaksInsideBodyLines",
        .fill = [](TIdMessage& m) { AddLines(m.Body(), {"x\r.", "a\nb", "c\r\nd"}); },
        .lines = {{"X-Library: Tresavio Mail 8.21", "", "x", "..", "a", "b", "c", "d"}},
        .python = {SubjectLine("Hello"), PlainHeaders, FromJan, TextLine("text/plain", {"x", ".", "a", "b", "c", "d"})},
        .subject = "Hello",
        .reader = {{"x", ".", "a", "b", "c", "d"}, {}, {}}},
    {.label = "BareLineBreaksInsideQuotedPrintableLines",
        .fill = [](TIdMessage& m) { AddLines(m.PartList().Add<TIdText>().TextLines(), {"x\r.", "y\nz"}); },
        .lines = {{"", "x", "..", "y", "z", "", "--" + Mixed + "--"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/alternative"),
            TextLine("text/plain", {"x", ".", "y", "z"})},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"x", ".", "y", "z", ""}}, {}}},
    // Text too long for a 7bit line goes in quoted-printable.
    {.label = "LongLinesOfTextGoInQuotedPrintable",
        .fill =
            [](TIdMessage& m) {
                m.Body().Add(std::string(1500, 'a'));
                TIdText& text = m.PartList().Add<TIdText>();
                text.SetContentTransfer("7bit");
                text.TextLines().Add(std::string(1200, 'b'));
                AttachData(m, "a.bin", "data");
            },
        .lines = {{"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "", std::string(72, 'a') + "="},
            {"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "", std::string(72, 'b') + "="}},
        .absent = {"Content-Transfer-Encoding: 7bit"},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {std::string(1500, 'a')}), TextLine("text/plain", {std::string(1200, 'b'), ""}),
            AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{std::string(1500, 'a'), ""}, {std::string(1200, 'b'), "", ""}},
            {{"a.bin", "data"}}}},
    {.label = "LongBodyLineOfAMessageWithoutParts",
        .fill = [](TIdMessage& m) { m.Body().Add(std::string(1200, 'a')); },
        .lines = {{"Subject: Hello", "MIME-Version: 1.0", "Content-Transfer-Encoding: quoted-printable"},
            {"", std::string(72, 'a') + "="}},
        .python = {SubjectLine("Hello"), "headers from,subject,mime-version,content-transfer-encoding,date,x-priority,x-library",
            FromJan, TextLine("text/plain", {std::string(1200, 'a')})},
        .subject = "Hello",
        .reader = {{}, {{std::string(1200, 'a')}}, {}}},
    // A word too long for a header line goes into encoded words, the first
    // of them on the line of "Subject:".
    {.label = "SubjectWordTooLongForAHeaderLine",
        .fill = [](TIdMessage& m) { m.SetSubject(std::string(1201, 'w')); },
        .lines = {{"Subject: =?ISO-8859-1?Q?" + std::string(50, 'w') + "?=", " =?ISO-8859-1?Q?" + std::string(58, 'w') + "?="}},
        .python = {SubjectLine(std::string(1201, 'w')), PlainHeaders, FromJan, TextLine("text/plain", {})},
        .subject = std::string(1201, 'w'),
        .reader = {{}, {}, {}}},
    // NUL is dropped from every value but an address (which it makes no
    // address), as CR and LF are kept from ending it.
    {.label = "NulInHeaderValues",
        .fill =
            [](TIdMessage& m) {
                m.NewsGroups().Add(std::string("comp\0.mail", 10));
                m.SetReferences(std::string("<r\0ef@x>", 8));
                m.Body().Add("text");
            },
        .lines = {{"Newsgroups: \"comp.mail\"", "References: <ref@x>"}},
        .python = {SubjectLine("Hello"), "headers from,subject,newsgroups,references,date,x-priority,x-library", FromJan,
            TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .reader = {{"text"}, {}, {}}},
    // A name beyond ASCII goes in encoded words in the Sender as in every
    // other address header.
    {.label = "SenderNameBeyondAscii",
        .fill =
            [](TIdMessage& m) {
                m.Sender().SetName(WesternName);
                m.Sender().SetAddress("jiri@example.cz");
                m.Body().Add("text");
            },
        .lines = {{"Sender: =?ISO-8859-1?Q?Ji=F8=ED_Nov=E1k?= <jiri@example.cz>"}},
        .python = {SubjectLine("Hello"), "headers from,subject,sender,date,x-priority,x-library", FromJan,
            "address sender " + Hex(WesternName) + " jiri@example.cz", TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .sender = {WesternName, "jiri@example.cz"},
        .reader = {{"text"}, {}, {}}},
    // Labels name the charset of the bytes: the user's system writes Czech
    // in windows-1250.
    {.label = "CzechSubjectAndBody",
        .fill =
            [](TIdMessage& m) {
                m.SetSubject(CzechText);
                m.Body().Add(CzechText);
            },
        .lines = {{"Subject: =?windows-1250?Q?P=F8=EDli=9A_=9Elu=9Dou=E8k=FD_k=F9=F2?=",
                      "Content-Type: text/plain; charset=\"windows-1250\"", "MIME-Version: 1.0",
                      "Content-Transfer-Encoding: quoted-printable"},
            {"", "P=F8=EDli=9A =9Elu=9Dou=E8k=FD k=F9=F2"}},
        .python = {SubjectLine(CzechText),
            "headers from,subject,content-type,mime-version,content-transfer-encoding,date,x-priority,x-library", FromJan,
            TextLine("text/plain", {CzechText})},
        .subject = CzechText,
        .reader = {{}, {{CzechText}}, {}},
        .locale = "cs_CZ.UTF-8",
        .charset = "windows-1250"},
    {.label = "ShiftJisBodyAloneGoesInIso2022Jp",
        .fill = [](TIdMessage& m) { m.Body().Add("\x88\x9F"); },
        .lines = {{"Content-Type: text/plain; charset=\"ISO-2022-JP\"", "MIME-Version: 1.0"}, {"", "\x1b$B0!\x1b(B"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, TextLine("text/plain", {"\x1b$B0!\x1b(B"})},
        .subject = "Hello",
        .reader = {{"\x1b$B0!\x1b(B"}, {}, {}},
        .locale = "ja_JP.UTF-8"},
    {.label = "ShiftJisBodyBesideAnAttachment",
        .fill =
            [](TIdMessage& m) {
                m.Body().Add("\x88\x9F");
                AttachData(m, "a.bin", "data");
            },
        .lines = {{"Content-Type: text/plain; charset=\"Shift_JIS\"", "Content-Transfer-Encoding: quoted-printable", "",
            "=88=9F"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {"\x88\x9F"}), AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"\x88\x9F", ""}}, {{"a.bin", "data"}}},
        .locale = "ja_JP.UTF-8"},
    // A part header line as stored, with a lone LF in its value.
    {.label = "LoneLineFeedInAnAttachmentsContentType",
        .fill = [](TIdMessage& m) { AttachData(m, "a.pdf", "PDF").PartHeaderLines().Add("Content-Type: application/pdf\nX-Evil: 1"); },
        .lines = {{"Content-Type: application/pdf X-Evil: 1;", "        name=\"a.pdf\""}},
        .absent = {"X-Evil"},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{"a.pdf", "PDF"}}}},
    // A fold falls between encoded words only, never at the comma a Q word
    // leaves unencoded, and the first word fits the line of "Subject:".
    SubjectCase("CzechSubjectWithACommaFoldsBetweenWords", CzechSentence, {}, {}, "cs_CZ.UTF-8", "windows-1250"),
    // Words are cut between the characters of their charset.
    {.label = "UtfEightNameIsCutBetweenCharacters",
        .fill =
            [](TIdMessage& m) {
                UseUtfEight(m);
                AddRecipient(m, UtfEightName, "jiri@example.cz");
                m.Body().Add("text");
            },
        // Python joins the words of a display name with blanks (RFC 2047
        // drops them); RandomValuesReadBackAsTheyWereSet reads such names
        // back by Python but for its blanks.
        .subject = "Hello",
        .recipients = {UtfEightName, "jiri@example.cz"},
        .reader = {{"text"}, {}, {}},
        .charset = "utf-8"},
    SubjectCase("UtfEightSubjectInBase64IsCutBetweenCharacters", UtfEightName + " " + UtfEightName, {}, {}, "en_US.UTF-8",
        "utf-8", [](TIdMessage& m) { UseUtfEight(m, 'B'); }),
    // Each ISO-2022-JP word begins in ASCII, holds whole characters and ends
    // back in ASCII.
    SubjectCase("JapaneseSubjectWordsEachBeginAndEndInAscii", JapaneseSentence, {}, {}, "ja_JP.UTF-8", "shift_jis"),
    // Text that looks like an encoded word is no word of ours: it goes out
    // encoded, so that readers show it as it was set.
    {.label = "TextThatLooksLikeAnEncodedWordGoesOutEncoded",
        .fill =
            [](TIdMessage& m) {
                m.SetSubject("Price =?UTF-8?Q?=E2=82=AC100?= today");
                AddRecipient(m, "=?UTF-8?Q?Bank?=", "bank@example.org");
                m.Body().Add("text");
            },
        .python = {SubjectLine("Price =?UTF-8?Q?=E2=82=AC100?= today"), "headers from,subject,to,date,x-priority,x-library",
            FromJan, "address to " + Hex("=?UTF-8?Q?Bank?=") + " bank@example.org", TextLine("text/plain", {"text"})},
        .subject = "Price =?UTF-8?Q?=E2=82=AC100?= today",
        .recipients = {"=?UTF-8?Q?Bank?=", "bank@example.org"},
        .reader = {{"text"}, {}, {}}},
    // Outside address lists a comma is text, where a fold would add a blank.
    SubjectCase("CommasOfPlainTextAreNoFolds",
        "alpha,beta,gamma,delta,epsilon,zeta,eta,theta,iota,kappa,lambda,mu,nu,xi,omicron,pi,rho"),
    // No line holds blanks alone, and the blanks come back as they were set.
    SubjectCase("TwoThousandBlanksGiveNoLineOfBlanks", "x" + std::string(2000, ' ') + "y"),
    // The longest plain word fills its line; one octet more goes in encoded
    // words, on the first line as on a continuation line.
    SubjectCase("PlainWordThatFillsTheFirstLine", std::string(989, 'w'), {{"Subject: " + std::string(989, 'w')}}),
    SubjectCase("PlainWordTooLongForTheFirstLine", std::string(990, 'w'), {}, {"Subject: www"}),
    SubjectCase("PlainWordThatFillsAContinuationLine", "a " + std::string(997, 'w'),
        {{"Subject: a", " " + std::string(997, 'w')}}),
    SubjectCase("PlainWordTooLongForAContinuationLine", "a " + std::string(998, 'w'), {}, {" www"}),
    // The label of a file name names the charset its bytes are in.
    {.label = "FileNameIsLabelledWithTheMessagesCharSet",
        .fill =
            [](TIdMessage& m) {
                m.SetCharSet("UTF-8");
                AttachData(m, "a.txt", "text").SetPartFileName(UtfEightFileName);
            },
        .lines = {{"        name*0*=UTF-8''P%C5%99%C3%ADloha%20%C4%8D.%201.txt"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"), TextLine("text/plain", {}),
            AttachmentLine("application/octet-stream", UtfEightFileName, "text")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{UtfEightFileName, "text"}}},
        .charset = "utf-8"},
    {.label = "BodyBesideAnAttachmentIsLabelledWithTheEventsCharset",
        .fill =
            [](TIdMessage& m) {
                UseUtfEight(m);
                m.Body().Add(UtfEightName);
                AttachData(m, "a.bin", "data");
            },
        .lines = {{"Content-Type: text/plain; charset=\"UTF-8\"", "Content-Transfer-Encoding: quoted-printable"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {UtfEightName}), AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{UtfEightName, ""}}, {{"a.bin", "data"}}},
        .charset = "utf-8"},
    // A label is the encoding the data goes in, or is changed to one the
    // data fits.
    {.label = "TextPartLabelledBase64GoesInBase64",
        .fill =
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.SetContentTransfer("base64");
                AddLines(text.TextLines(), {"caf\xE9", "second"});
            },
        .lines = {{"Content-Type: text/plain; charset=\"ISO-8859-1\"", "Content-Transfer-Encoding: base64", "",
            "Y2Fm6Q0Kc2Vjb25kDQo="}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/alternative"),
            TextLine("text/plain", {"caf\xE9", "second"})},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"caf\xE9", "second"}}, {}}},
    {.label = "TextPartLabelledBinaryGoesInALabelItFits",
        .fill =
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.SetContentTransfer("binary");
                AddLines(text.TextLines(), {std::string(1500, 'a'), std::string("a\0b", 3)});
            },
        .lines = {{"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"}},
        .absent = {"Content-Transfer-Encoding: binary"},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/alternative"),
            TextLine("text/plain", {std::string(1500, 'a'), std::string("a\0b", 3)})},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{std::string(1500, 'a'), "ab", ""}}, {}}},
    {.label = "CharSetWithoutAContentTypeNamesTextPlain",
        .fill =
            [](TIdMessage& m) {
                m.SetCharSet("UTF-8");
                m.Body().Add(UtfEightName);
            },
        .lines = {{"Content-Type: text/plain; charset=\"UTF-8\""}},
        .absent = {"Content-Type: charset"},
        .python = {SubjectLine("Hello"),
            "headers from,subject,content-type,mime-version,content-transfer-encoding,date,x-priority,x-library", FromJan,
            TextLine("text/plain", {UtfEightName})},
        .subject = "Hello",
        .reader = {{}, {{UtfEightName}}, {}},
        .charset = "utf-8"},
    // A message attached whole goes in 7bit or 8bit, the only encodings
    // its type allows.
    {.label = "AttachedMessageGoesInSevenBit",
        .fill =
            [](TIdMessage& m) {
                m.Body().Add("Forwarded.");
                AttachData(m, "inner.eml", InnerMessage).SetContentType("message/rfc822");
            },
        .lines = {{"Content-Type: message/rfc822;", "        name=\"inner.eml\"", "Content-Transfer-Encoding: 7bit"},
            {"From: eva@example.cz", "Subject: inner", "", "..dot line", "body", "", "--" + Mixed + "--"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {"Forwarded."}), ContainerLine("message/rfc822"),
            TextLine("text/plain", {".dot line", "body"})},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"Forwarded.", ""}}, {{"inner.eml", InnerMessage}}}},
    {.label = "AttachedMessageWithALongLineGoesAsBytesInBase64",
        .fill =
            [](TIdMessage& m) {
                AttachData(m, "inner.eml", "Subject: x\r\n\r\n" + std::string(1500, 'a') + "\r\n")
                    .SetContentType("message/rfc822");
            },
        .lines = {{"Content-Type: application/octet-stream;", "        name=\"inner.eml\"",
            "Content-Transfer-Encoding: base64"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"), TextLine("text/plain", {}),
            AttachmentLine("application/octet-stream", "inner.eml", "Subject: x\r\n\r\n" + std::string(1500, 'a') + "\r\n")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{"inner.eml", "Subject: x\r\n\r\n" + std::string(1500, 'a') + "\r\n"}}}},
    // A message of uuencoded blocks whose text holds bytes beyond ASCII says
    // so, and in which charset.
    {.label = "EightBitBodyOfAUuencodedMessageIsLabelled",
        .fill =
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.Body().Add("caf\xE9");
                AttachData(m, "data.bin", "data");
            },
        .lines = {{"Content-Type: text/plain; charset=\"ISO-8859-1\"", "MIME-Version: 1.0", "Content-Transfer-Encoding: 8bit"},
            {"caf\xE9", "", "begin 660 data.bin"}},
        .subject = "Hello",
        .reader = {{"caf\xE9", "", ""}, {}, {{"data.bin", "data"}}}},
    // An address part that needs quotes gets them, and a name with specials
    // is quoted even where names are not encoded.
    {.label = "LocalPartWithABlankIsQuoted",
        .fill =
            [](TIdMessage& m) {
                m.Recipients().Add().SetAddress("john doe@example.org");
                m.Body().Add("text");
            },
        .lines = {{"To: <\"john doe\"@example.org>"}},
        .python = {SubjectLine("Hello"), "headers from,subject,to,date,x-priority,x-library", FromJan,
            "address to - \"john doe\"@example.org", TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .recipients = {"", "\"john doe\"@example.org"},
        .reader = {{"text"}, {}, {}}},
    // An address read with its quoted local part goes out as it was read,
    // not quoted a second time.
    {.label = "QuotedLocalPartAsReadIsKept",
        .fill =
            [](TIdMessage& m) {
                m.Recipients().Add().SetAddress("\"john doe\"@example.org");
                m.Body().Add("text");
            },
        .lines = {{"To: <\"john doe\"@example.org>"}},
        .python = {SubjectLine("Hello"), "headers from,subject,to,date,x-priority,x-library", FromJan,
            "address to - \"john doe\"@example.org", TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .recipients = {"", "\"john doe\"@example.org"},
        .reader = {{"text"}, {}, {}}},
    {.label = "NameWithSpecialsIsQuotedWhereNamesAreNotEncoded",
        .fill =
            [](TIdMessage& m) {
                m.SetOnInitializeISO([](TTransfer&, char& letter, std::string&) { letter = '8'; });
                AddRecipient(m, "Nov\xE1k, Jan", "jan@example.cz");
                m.Body().Add("text");
            },
        .lines = {{"To: \"Nov\xE1k, Jan\" <jan@example.cz>"}},
        // Python reads a raw byte beyond ASCII as no character ("?").
        .python = {SubjectLine("Hello"), "headers from,subject,to,date,x-priority,x-library", FromJan,
            "address to " + Hex("Nov?k, Jan") + " jan@example.cz", TextLine("text/plain", {"text"})},
        .subject = "Hello",
        .recipients = {"Nov\xE1k, Jan", "jan@example.cz"},
        .reader = {{"text"}, {}, {}}},
    // Every extra header of an attachment passes the header guard.
    {.label = "AttachmentExtraHeaderWithALineBreak",
        .fill = [](TIdMessage& m) { AttachData(m, "a.bin", "data").ExtraHeaders().Add("X-Note: a\r\nX-Injected: 1"); },
        .lines = {{"        filename=\"a.bin\"", "X-Note: a  X-Injected: 1", ""}},
        .absent = {"X-Injected"},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"), TextLine("text/plain", {}),
            AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{"a.bin", "data"}}}},
    // A line of blanks among extra headers carries nothing and would end a
    // header block: it is left out.
    {.label = "LinesOfBlanksAmongExtraHeadersAreLeftOut",
        .fill =
            [](TIdMessage& m) {
                AddLines(m.ExtraHeaders(), {"X-A: 1", "   ", "X-B: 2"});
                AddLines(AttachData(m, "a.bin", "data").ExtraHeaders(), {"X-C: 1", "\t", "X-D: 2"});
            },
        .lines = {{"X-A: 1", "X-B: 2", ""}, {"X-C: 1", "X-D: 2", ""}},
        .python = {SubjectLine("Hello"), MimeHeaders + ",x-a,x-b", FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {}), AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{""}}, {{"a.bin", "data"}}}},
    // Readers compare delimiter lines without regard to case, and so does
    // the choice of the boundary.
    {.label = "BodyLineThatIsADelimiterInOtherLetterCase",
        .fill =
            [](TIdMessage& m) {
                m.Body().Add("--" + UpperCase(Mixed));
                AttachData(m, "a.bin", "data");
            },
        .lines = {{"--" + UpperCase(Mixed), "", "--" + Mixed + "_1_"}},
        .python = {SubjectLine("Hello"), MimeHeaders, FromJan, ContainerLine("multipart/mixed"),
            TextLine("text/plain", {"--" + UpperCase(Mixed)}), AttachmentLine("application/octet-stream", "a.bin", "data")},
        .subject = "Hello",
        .reader = {{PreambleLine, ""}, {{"--" + UpperCase(Mixed), ""}}, {{"a.bin", "data"}}}},
};

INSTANTIATE_TEST_SUITE_P(Table, SendingTable, testing::ValuesIn(SendingCases),
    [](const testing::TestParamInfo<SendingCase>& row) { return std::string(row.param.label); });

// A data file that cannot be read part-way through the message: the caller
// gets the error, and the connection is gone, so that nothing can complete
// the transfer as if the message were whole.
TEST_F(MessageWriter, FailureOfTheWriterDropsTheConnection)
{
    AddAttachment("big.bin", std::string(300 * 1024, 'x'));
    FMessage.PartList().Add<TIdAttachment>(TempFolder.Path() + "/missing.bin");
    std::string received;
    LoopbackPeer peer([&received](PeerSocket& socket) { received = socket.ReceiveAll(); });
    TIdMessageClient writer;
    ConnectTo(writer, peer.Port());
    EXPECT_THROW(writer.WriteMessage(FMessage, false), EFOpenError);
    EXPECT_FALSE(writer.IsConnected());
    EXPECT_THROW(writer.SendLine("."), EIdNotConnected);
    writer.CloseConnection();
    peer.Join();
    EXPECT_EQ(received.find("--" + Mixed + "--"), std::string::npos);
}

// ------------------------------------------------- refused before any byte

struct RefusalCase {
    const char* label;
    std::function<void(TIdMessage&)> fill;
    // How the error's message begins.
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c)
{
    return out << c.label;
}

class Refusal : public MessageWriter, public testing::WithParamInterface<RefusalCase> {};

// A message that cannot be written as it was set is refused before its
// first byte: nothing is sent, and the connection stays open for the
// caller's next command.
TEST_P(Refusal, NothingIsSentAndTheConnectionStaysOpen)
{
    GetParam().fill(FMessage);
    std::string received;
    LoopbackPeer peer([&received](PeerSocket& socket) { received = socket.ReceiveAll(); });
    TIdMessageClient writer;
    ConnectTo(writer, peer.Port());
    try {
        writer.WriteMessage(FMessage, false);
        ADD_FAILURE() << "nothing was raised";
    } catch (const EIdException& error) {
        EXPECT_TRUE(std::string_view(error.what()).starts_with(GetParam().message)) << error.what();
    }
    EXPECT_TRUE(writer.IsConnected());
    writer.SendLine("RSET");
    writer.CloseConnection();
    peer.Join();
    EXPECT_EQ(received, "RSET\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, Refusal,
    testing::Values(
        RefusalCase{"UuencodeWithATextPart",
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.PartList().Add<TIdText>().TextLines().Add("text");
            },
            "Invalid Encoding. UU only allows Body and Attachments"},
        RefusalCase{"UuencodedBodyLineTooLongForALine",
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.Body().Add(std::string(1500, 'a'));
                AttachData(m, "a.bin", "data");
            },
            "Invalid Encoding. UU only allows Body lines"},
        RefusalCase{"UuencodedBodyWithANul",
            [](TIdMessage& m) {
                m.SetEncoding(TIdMessageEncoding::meUU);
                m.Body().Add(std::string("a\0b", 3));
            },
            "Invalid Encoding. UU only allows Body lines"},
        RefusalCase{"AddressInAngleBrackets",
            [](TIdMessage& m) { AddRecipient(m, "Name", "<z@example.org>"); }, "Invalid e-mail address"},
        RefusalCase{"TwoAddressesInOneItem",
            [](TIdMessage& m) { m.Recipients().Add().SetAddress("a@example.org, b@example.org"); },
            "Invalid e-mail address"},
        RefusalCase{"LineBreakInAnAddress",
            [](TIdMessage& m) { m.CCList().Add().SetAddress("bob@example.org\r\nX-Injected-To: 1"); },
            "Invalid e-mail address"},
        RefusalCase{"NulInAnAddress",
            [](TIdMessage& m) { m.Recipients().Add().SetAddress(std::string("t\0o@example.cz", 14)); },
            "Invalid e-mail address"},
        RefusalCase{"ControlInTheFromAddress", [](TIdMessage& m) { m.From().SetAddress("jan\x01@example.cz"); },
            "Invalid e-mail address"},
        RefusalCase{"BlankInTheDomain", [](TIdMessage& m) { m.ReplyTo().Add().SetAddress("a@exa mple.org"); },
            "Invalid e-mail address"},
        RefusalCase{"NoDomainAfterTheAtSign", [](TIdMessage& m) { m.Sender().SetAddress("a@"); },
            "Invalid e-mail address"},
        RefusalCase{"AttachmentExtraHeaderWithABlankInItsName",
            [](TIdMessage& m) { AttachData(m, "a.bin", "data").ExtraHeaders().Add("X-Bad Name: v"); },
            "Invalid header line"},
        RefusalCase{"TextPartExtraHeaderWithoutAColon",
            [](TIdMessage& m) {
                TIdText& text = m.PartList().Add<TIdText>();
                text.TextLines().Add("text");
                text.ExtraHeaders().Add("no colon here");
            },
            "Invalid header line"},
        RefusalCase{"ExtraHeaderWithAnEmptyName", [](TIdMessage& m) { m.ExtraHeaders().Add(": v"); },
            "Invalid header line"},
        RefusalCase{"ExtraHeaderWithAByteBeyondAscii", [](TIdMessage& m) { m.ExtraHeaders().Add("X-Caf\xE9: v"); },
            "Invalid header line"},
        // A continuation line that follows no header line of the part would
        // join the file name the writer put before it.
        RefusalCase{"ContinuationLineFirstInAPartsExtraHeaders",
            [](TIdMessage& m) { AttachData(m, "a.bin", "data").ExtraHeaders().Add(" evil.exe"); },
            "Invalid header line"}),
    [](const testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.label); });

// ------------------------------------------------------ the caller's buffer

// An open write buffer of the caller is joined: the lines it holds go out
// first and whole, and it stays open for the caller to close. A refused
// message leaves it as it was.
TEST_F(MessageWriter, CallersOpenWriteBufferIsJoined)
{
    FMessage.Body().Add("body");
    TIdMessage refused;
    refused.Recipients().Add().SetAddress("<z@example.org>");
    std::string received;
    LoopbackPeer peer([&received](PeerSocket& socket) { received = socket.ReceiveAll(); });
    TIdMessageClient writer;
    ConnectTo(writer, peer.Port());
    writer.OpenWriteBuffer();
    writer.SendLine("X-Caller-Line: 1");
    writer.WriteMessage(FMessage, false);
    EXPECT_TRUE(writer.WriteBufferOpen());
    writer.SendLine(".");
    writer.SendLine("X-Caller-Line: 2");
    EXPECT_THROW(writer.WriteMessage(refused, false), EIdException);
    writer.SendLine(".");
    writer.CloseWriteBuffer();
    writer.CloseConnection();
    peer.Join();
    EXPECT_EQ(received, Joined({"X-Caller-Line: 1", "From: jan@example.cz", "Subject: Hello", DateLine(), "X-Priority: 3",
                            "X-Library: Tresavio Mail 8.21", "", "body", ".", "X-Caller-Line: 2", "."}));
}

// Writing a message changes none of its fields: every write names the
// charset once.
TEST_F(MessageWriter, EveryWriteNamesTheCharsetOnce)
{
    FMessage.SetContentType("text/plain");
    FMessage.SetCharSet("ISO-8859-2");
    FMessage.Body().Add("text");
    const std::string first = HeaderOf(Sent(FMessage));
    Sent(FMessage);
    EXPECT_EQ(HeaderOf(Sent(FMessage)), first);
    EXPECT_NE(first.find("\r\nContent-Type: text/plain; charset=\"ISO-8859-2\"\r\n"), std::string::npos) << first;
    EXPECT_EQ(FMessage.ContentType(), "text/plain");
}

// ---------------------------------------------------- random values back

// The characters of a language as pieces of random values, in the bytes its
// messages are written in.
struct LanguageProfile {
    const char* label;
    const char* locale;
    // The charset in which Python gives its texts back.
    const char* charset;
    std::vector<std::string> letters;
    std::function<void(TIdMessage&, int round)> setUp;
};

std::vector<std::string> ShiftJisCharacters()
{
    // Row 16 of the kanji and the hiragana.
    std::vector<std::string> characters;
    for (int trail = 0x9F; trail <= 0xFC; ++trail)
        characters.push_back({'\x88', static_cast<char>(trail)});
    for (int trail = 0x9F; trail <= 0xF1; ++trail)
        characters.push_back({'\x82', static_cast<char>(trail)});
    return characters;
}

// What follows prefix, up to the next blank, on the line of a Python block
// that begins with it; empty when no line does.
std::string PythonValue(const std::string& block, const std::string& prefix)
{
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix))
            return line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
    return {};
}

// The bytes of a hexadecimal text.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The text without its blanks and TABs.
std::string WithoutBlanks(std::string text)
{
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
    return text;
}

// Random subjects and display names in Czech, Japanese and UTF-8, with
// commas, "=?", blanks, TABs, quotes and controls among their characters,
// each beginning and ending with a letter (a header value keeps no blanks at
// its ends): our reader reads each back as it was set, Python each subject,
// and no encoded word on the wire is cut by a fold or splits a character.
// Python reads the blanks of a display name as a phrase's, a run of them or
// a TAB as one blank, and puts one between its encoded words; the rest of
// the name it reads as it was set.
TEST_F(MessageWriter, RandomValuesReadBackAsTheyWereSet)
{
    const std::vector<std::string> common = {"a", "Jan", "X", ",", ", ", "=?", "?=", "=", "?", "_", " ", "  ", "\t",
        "\"", "\\", "<", "@", ".", "\x01"};
    const LanguageProfile profiles[] = {
        {"Czech", "cs_CZ.UTF-8", "windows-1250",
            {"\xEC", "\x9A", "\xE8", "\xF8", "\x9E", "\xFD", "\xE1", "\xED", "\xE9", "\xF9", "\xFA", "\xF2", "\x9D",
                "\xEF", "\xF3", "\xCC", "\x8A", "\xC8", "\xD8", "\x8E", "\x7F"},
            [](TIdMessage&, int) {}},
        {"Japanese", "ja_JP.UTF-8", "shift_jis", ShiftJisCharacters(), [](TIdMessage&, int) {}},
        {"UtfEight", "en_US.UTF-8", "utf-8",
            {"\xC4\x9B", "\xC5\xA1", "\xC4\x8D", "\xC5\x99", "\xC5\xBE", "\xC5\xAF", "\xC3\xA1", "\xE2\x82\xAC",
                "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xF0\x9F\x98\x80"},
            [](TIdMessage& m, int round) { UseUtfEight(m, round % 2 == 0 ? 'Q' : 'B'); }},
    };
    std::mt19937 generator(27);
    for (const LanguageProfile& profile : profiles) {
        SCOPED_TRACE(profile.label);
        const ScopedEnvironment language({{"LC_ALL", profile.locale}});
        std::vector<std::string> pieces = common;
        for (int i = 0; i < 3; ++i)
            pieces.insert(pieces.end(), profile.letters.begin(), profile.letters.end());
        const auto letter = [&] { return profile.letters[generator() % profile.letters.size()]; };
        const auto random = [&](size_t longest) {
            const size_t count = generator() % 8 == 0 ? longest : generator() % 24;
            std::string value = letter();
            for (size_t i = 0; i < count; ++i)
                value += pieces[generator() % pieces.size()];
            return value + letter();
        };
        std::vector<std::string> wires;
        std::vector<std::pair<std::string, std::string>> values;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            TIdMessage message;
            profile.setUp(message, round);
            message.From().SetAddress("jan@example.cz");
            const std::string subject = random(120);
            const std::string name = random(40);
            message.SetSubject(subject);
            AddRecipient(message, name, "to@example.cz");
            message.Body().Add("text");
            const std::string wire = Sent(message);
            ASSERT_EQ(WireProblem(wire), "") << wire;
            ASSERT_EQ(EncodedWordProblem(HeaderOf(wire)), "") << wire;
            const Found found = FoundByReader(wire);
            EXPECT_EQ(Hex(found.subject), Hex(subject)) << wire;
            EXPECT_EQ(found.recipients, (std::vector<std::string>{name, "to@example.cz"})) << wire;
            wires.push_back(wire);
            values.emplace_back(subject, name);
        }
        KV_REQUIRE(PythonAvailable(), NoPython);
        const std::vector<std::string> parsed = ParsedByPython(wires, profile.charset);
        ASSERT_EQ(parsed.size(), wires.size());
        for (size_t i = 0; i < wires.size(); ++i) {
            EXPECT_EQ(PythonValue(parsed[i], "defects "), "0") << wires[i];
            EXPECT_EQ(PythonValue(parsed[i], "subject "), Hex(values[i].first)) << wires[i];
            EXPECT_EQ(Hex(WithoutBlanks(FromHex(PythonValue(parsed[i], "address to ")))),
                Hex(WithoutBlanks(values[i].second)))
                << wires[i];
        }
    }
}

// Random header values and file names, the characters that fold, quote,
// escape or break lines among them: on the wire every line ends in CR LF and
// holds at most 998 octets, no line is "." and the header block holds no
// empty line; the header fields, parts and attachments that our reader and
// Python find are the ones that were set, under the names that were set.
TEST_F(MessageWriter, NoValueOrFileNameAddsAHeaderAPartOrAnAttachment)
{
    static const std::string Pieces[] = {"a", "b", "ab", " ", "\t", ",", "\r\n ", "\r\n", "\r", "\n", "\"", "\\",
        "\xE9", std::string(1, '\0'), "=?", "?=", ":", ";", "%", "*", "'", ".", "--" + Mixed};
    std::mt19937 generator(21);
    const auto random = [&](size_t longest) {
        const size_t count = generator() % 16 == 0 ? longest : generator() % 30;
        std::string value;
        for (size_t i = 0; i < count; ++i)
            value += Pieces[generator() % std::size(Pieces)];
        return value;
    };
    // The name as it must come back: after its last backslash or colon, with
    // blanks for line breaks and without NUL.
    const auto nameSent = [](const std::string& name) {
        const size_t cut = name.find_last_of("\\:");
        std::string sent = cut == std::string::npos ? name : name.substr(cut + 1);
        std::erase(sent, '\0');
        std::replace_if(sent.begin(), sent.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        return sent;
    };

    std::vector<std::string> wires;
    std::vector<std::vector<std::string>> pythonParts;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        TIdMessage message;
        message.From().SetAddress("jan@example.cz");
        const std::string subject = random(400);
        message.SetSubject(subject);
        TIdEMailAddressItem& to = message.Recipients().Add();
        to.SetName(random(400));
        to.SetAddress("to@example.cz");
        const std::string note = random(400);
        message.ExtraHeaders().HeaderValue("X-Note", note);
        AddLines(message.Body(), {random(10), random(10)});
        const bool textPart = generator() % 2 == 0;
        if (textPart) {
            TIdText& text = message.PartList().Add<TIdText>();
            static const char* const Labels[] = {"", "7bit", "8bit", "quoted-printable"};
            text.SetContentTransfer(Labels[generator() % 4]);
            AddLines(text.TextLines(), {random(100), "--" + Mixed, random(100)});
            text.ExtraHeaders().Add("X-Part: " + random(300));
        }
        std::vector<std::pair<std::string, std::string>> attachments;
        const int attachmentCount = 1 + static_cast<int>(generator() % 2);
        for (int i = 0; i < attachmentCount; ++i) {
            const std::string data = "data " + std::to_string(round) + " " + std::to_string(i);
            const std::string name = random(200);
            AttachData(message, "file" + std::to_string(i) + ".bin", data).SetPartFileName(name);
            attachments.emplace_back(nameSent(name), data);
        }
        const std::string wire = Sent(message);
        ASSERT_EQ(WireProblem(wire), "") << wire;
        std::string headers = "from";
        if (!subject.empty())
            headers += ",subject";
        headers += ",to,content-type,mime-version,date,x-priority,x-library";
        if (!note.empty())
            headers += ",x-note";
        ASSERT_EQ(WireHeaderNames(wire), headers) << wire;

        // The Body goes as a text part of its own, before the text part.
        const Found found = FoundByReader(wire);
        EXPECT_EQ(found.parts.attachments, attachments) << wire;
        EXPECT_EQ(found.parts.texts.size(), textPart ? 2u : 1u) << wire;

        wires.push_back(wire);
        std::vector<std::string> parts{"headers " + headers, ContainerLine("multipart/mixed")};
        for (int i = 0; i < (textPart ? 2 : 1); ++i)
            parts.push_back("part text/plain -");
        // Python strips the blanks around a file name.
        for (const auto& [name, data] : attachments)
            parts.push_back(AttachmentLine("application/octet-stream", Trim(name), data));
        pythonParts.push_back(parts);
    }

    KV_REQUIRE(PythonAvailable(), NoPython);
    const std::vector<std::string> parsed = ParsedByPython(wires);
    ASSERT_EQ(parsed.size(), wires.size());
    for (size_t i = 0; i < wires.size(); ++i) {
        // The header names and every part but a text part's digest.
        std::vector<std::string> found;
        std::istringstream lines(parsed[i]);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("part text/plain - "))
                line.resize(std::string("part text/plain -").size());
            if (line.starts_with("headers ") || line.starts_with("part "))
                found.push_back(line);
        }
        EXPECT_EQ(found, pythonParts[i]) << wires[i];
    }
}

} // namespace
