#include "Digest.h"
#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageClient.h"
#include "Prerequisite.h"
#include "PrivateTempFolder.h"
#include "ScopedEnvironment.h"
#include "Socket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Data files of attachments, written and read back, go to a folder of this
// program's own.
const TPrivateTempFolder& TempFolder = RegisterPrivateTempFolder("kv-writer-");

constexpr int PatienceMs = 20000;

void WaitFor(int fd, short events)
{
    pollfd wanted{fd, events, 0};
    int ready = 0;
    do
        ready = ::poll(&wanted, 1, PatienceMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        throw std::runtime_error("test peer: nothing happened in time");
}

UniqueFd AcceptOne(const UniqueFd& listener)
{
    WaitFor(listener.Get(), POLLIN);
    UniqueFd connection(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.IsOpen())
        throw std::runtime_error("test peer: accept");
    return connection;
}

// Everything the peer sends until it closes its side.
std::string ReceiveAll(int fd)
{
    std::string all;
    std::array<char, 65536> buffer{};
    for (;;) {
        WaitFor(fd, POLLIN);
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return all;
        all.append(buffer.data(), static_cast<size_t>(got));
    }
}

// A peer on 127.0.0.1 running one exchange on its own thread; Join hands on
// its failure.
class Peer {
public:
    explicit Peer(std::function<void(int fd)> exchange) : FListener(ListenOnLoopback()), FPort(LocalPort(FListener.Get()))
    {
        FThread = std::thread([this, exchange = std::move(exchange)] {
            try {
                UniqueFd connection = AcceptOne(FListener);
                exchange(connection.Get());
            } catch (...) {
                FFailure = std::current_exception();
            }
        });
    }
    ~Peer()
    {
        if (FThread.joinable())
            FThread.join();
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    uint16_t Port() const { return FPort; }
    void Join()
    {
        FThread.join();
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    UniqueFd FListener;
    uint16_t FPort;
    std::thread FThread;
    std::exception_ptr FFailure;
};

// What WriteMessage puts on a connection to a peer that only listens.
std::string Sent(TIdMessage& message, bool headersOnly = false, TIdMessageClient* client = nullptr)
{
    std::string received;
    Peer peer([&received](int fd) { received = ReceiveAll(fd); });
    TIdMessageClient own;
    TIdMessageClient& writer = client != nullptr ? *client : own;
    writer.SetHost("127.0.0.1");
    writer.SetPort(peer.Port());
    writer.OpenConnection(-1);
    writer.WriteMessage(message, headersOnly);
    writer.CloseConnection();
    peer.Join();
    return received;
}

// The message read back by our own reader from a peer that sends the written
// lines as a POP3 server sends a message: still dot-stuffed, ended by ".".
void ReadBack(const std::string& wire, TIdMessage& message)
{
    Peer peer([&wire](int fd) {
        const std::string bytes = wire + ".\r\n";
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0)
                throw std::runtime_error("test peer: send");
            sent += static_cast<size_t>(n);
        }
        ReceiveAll(fd);
    });
    TIdMessageClient reader;
    reader.SetHost("127.0.0.1");
    reader.SetPort(peer.Port());
    reader.OpenConnection(-1);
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

bool PythonAvailable()
{
    static const bool available = std::system("python3 -c 'import email' >/dev/null 2>&1") == 0;
    return available;
}

constexpr const char* NoPython = "python3 with its email package is not installed";

// What Python's email package finds in the message (see parse_sent_message.py).
std::string ParsedByPython(const std::string& wire)
{
    const std::string path = TempFolder.Path() + "/sent.eml";
    {
        TFileStream file(path, TFileMode::fmCreate);
        file.WriteText(Unstuffed(wire));
        file.Flush();
    }
    const std::string command =
        "python3 '" KV_SOURCE_DIR "/tests/pop3/parse_sent_message.py' '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run python3");
    std::string output;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), got);
    return output;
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
    // The header list never folds inside double quotes, so the Content-Type stays one line.
    EXPECT_EQ(HeaderOf(wire), Joined({"From: jan@example.cz", "Subject: Hello",
                                  "Content-Type: multipart/alternative; boundary=\"" + Mixed + "\"", "MIME-Version: 1.0",
                                  DateLine(), "X-Priority: 3", "X-Library: Tresavio Mail 8.21"}));
    EXPECT_EQ(BodyOf(wire),
        Joined({"This is a multi-part message in MIME format", "", "--" + Mixed, "Content-Type: text/plain",
            "Content-Transfer-Encoding: quoted-printable", "", "caf=E9", "..", "a=3Db", "", "--" + Mixed,
            "Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "", "<p>second</p>", "",
            "--" + Mixed + "--"}));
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

TEST_F(MessageWriter, LongSubjectGoesOutInFoldedWordsThatPythonJoins)
{
    std::string subject = "caf\xE9";
    while (subject.size() < 200)
        subject += " caf\xE9";
    FMessage.SetSubject(subject);
    const std::string wire = Sent(FMessage);
    EXPECT_NE(HeaderOf(wire).find("Subject:\r\n =?ISO-8859-1?Q?"), std::string::npos) << wire;
    EXPECT_NE(HeaderOf(wire).find("?=\r\n =?ISO-8859-1?Q?"), std::string::npos) << wire;
    KV_REQUIRE(PythonAvailable(), NoPython);
    const std::string parsed = ParsedByPython(wire);
    // The first word is too long to share a line with "Subject:", so the
    // header list folds before it, and Python keeps that fold's blank.
    EXPECT_NE(parsed.find("subject " + Hex(" " + subject) + "\n"), std::string::npos) << parsed;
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
        StuffingCase{"ExtraHeaderLine",
            [](TIdMessage& m) {
                m.ExtraHeaders().Add(".");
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
        Peer peer([](int fd) { ReceiveAll(fd); });
        TIdMessageClient writer;
        writer.OnWorkEnd = [](TComponent&, TWorkMode mode) {
            if (mode == TWorkMode::wmWrite)
                throw EIdException("stop");
        };
        writer.SetHost("127.0.0.1");
        writer.SetPort(peer.Port());
        writer.OpenConnection(-1);
        try {
            writer.WriteMessage(message, false);
            ADD_FAILURE() << "nothing was raised";
        } catch (const std::exception& error) {
            EXPECT_TRUE(std::string_view(error.what()).starts_with(each.expected)) << error.what();
        }
        writer.CloseConnection();
    }
}

// ------------------------------------------- round trip and independent parse

struct Expected {
    std::vector<std::string> bodyLines;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::pair<std::string, std::string>> attachments; // name, bytes
};

struct RoundTripCase {
    const char* label;
    std::function<void(TIdMessage&)> fill;
    // What our reader must find and what Python must find, as the lines of
    // parse_sent_message.py after its defects and subject lines.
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
    TIdMessage back;
    ReadBack(wire, back);
    EXPECT_EQ(back.Subject(), "Caf\xE9 au lait");
    ASSERT_EQ(back.Recipients().Count(), 2);
    EXPECT_EQ(back.Recipients().Items(0).Name(), "Ji\xF8\xED Nov\xE1k");
    EXPECT_EQ(back.Recipients().Items(0).Address(), "jiri@example.cz");
    EXPECT_EQ(back.Recipients().Items(1).Address(), "eva@example.cz");
    const Expected& expected = GetParam().expected;
    std::vector<std::string> body(back.Body().begin(), back.Body().end());
    EXPECT_EQ(body, expected.bodyLines) << wire;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::pair<std::string, std::string>> attachments;
    for (int i = 0; i < back.PartList().ItemCount(); ++i) {
        TIdMessagePart& part = back.PartList().PartAt(i);
        if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
            texts.emplace_back(text->TextLines().begin(), text->TextLines().end());
        } else {
            const auto& attachment = static_cast<const TIdAttachment&>(part);
            TMemoryStream data;
            data.LoadFromFile(attachment.DataFilePath());
            attachments.emplace_back(attachment.PartFileName(), data.Data());
        }
    }
    EXPECT_EQ(texts, expected.texts) << wire;
    EXPECT_EQ(attachments, expected.attachments) << wire;
}

// Python's email package reads MIME only (uuencoded blocks are plain text to it).
class IndependentParse : public RoundTrip {};

TEST_P(IndependentParse, PythonFindsTheSameStructure)
{
    Fill();
    const std::string wire = Sent(FMessage);
    KV_REQUIRE(PythonAvailable(), NoPython);
    const std::string parsed = ParsedByPython(wire);
    std::string expected = "defects 0\nsubject " + Hex("Caf\xE9 au lait") + "\naddress from - jan@example.cz\naddress to "
        + Hex("Ji\xF8\xED Nov\xE1k")
        + " jiri@example.cz\naddress to - eva@example.cz\n";
    for (const std::string& line : GetParam().python)
        expected += line + "\n";
    EXPECT_EQ(parsed, expected) << wire;
}

std::string AttachmentLine(const std::string& type, const std::string& name, const std::string& bytes)
{
    return "part " + type + " " + name + " " + Sha256Hex(bytes);
}

std::string TextLine(const std::string& type, const std::vector<std::string>& lines)
{
    return "part " + type + " - " + TextDigest(lines);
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

} // namespace
