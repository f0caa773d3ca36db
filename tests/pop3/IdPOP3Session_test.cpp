// The POP3 client against broken and hostile servers, and under a caller that
// runs its own work from the wait hook and the event handlers.
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdPOP3.h"
#include "Pop3Script.h"
#include "PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a window's hook throws when the user closes it.
class EUserClosedWindow : public EIdException {
public:
    // This text is what the wait-hook test expects at the start of the caught exception's message.
    // The client appends its note about the lost mark after a CR LF and keeps this exception type.
    EUserClosedWindow() : EIdException("The window is being closed.") {}
};

// Data files go to a folder of this program's own, where no other test
// program makes files while a test compares them.
const TPrivateTempFolder& TempFolder = RegisterPrivateTempFolder("kv-session-");

// Lists the full path of each entry directly in the private folder, without descending into
// subfolders. The attachment test takes this set before and after a failed fetch. A data file left
// behind by a half-read attachment would show up as an extra path.
std::set<std::string> DataFiles()
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder.Path()))
        files.insert(entry.path().string());
    return files;
}

// ---------------------------------------------------------------- bounded reads

struct BoundCase {
    // Becomes the test-name suffix through the generator lambda and is all that PrintTo shows, so
    // it must stay a valid test name.
    const char* Name;
    std::vector<ScriptStep> Answer; // the server's answer to the command, then the client must close
    // Runs the fetch under test after the login and the DELE 4. It must send the command that the
    // first step of Answer expects.
    std::function<void(TIdPOP3&, TIdMessage&)> Command;
    // The exception's message up to the CR LF, before the client's note about the lost mark.
    std::string Message;
    // maSplit hands a line without end out in pieces, each counted against the bound.
    TIdMaxLineAction LineAction = TIdMaxLineAction::maException;
};

// Prints only the name, so a failing row is reported by name instead of by a dump of the script
// steps and the std::function.
void PrintTo(const BoundCase& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3Bounds : public testing::TestWithParam<BoundCase> {};

// Every row runs the same session: login, one acknowledged DELE 4, then the command whose answer
// never ends. The script has no QUIT step, so the client must fail at its bound and close without
// sending one.
TEST_P(POP3Bounds, AServerThatNeverEndsFailsAtTheBoundWithoutQuit)
{
    const BoundCase& c = GetParam();
    // Marked before the failure: the message must say the mark is lost.
    ScriptedServer server(Steps({Login(), {S::Expect("DELE 4"), S::SendLine("+OK")}, c.Answer}));
    TIdPOP3 client;
    Configure(client, server);
    // The 1 MiB body limit gives the body floods a point to fail at. The header and reply floods
    // must fail at the client's own bounds whatever this limit is.
    client.SetMaxBodySize(1024 * 1024);
    // maException unless the row asks for maSplit.
    client.SetMaxLineAction(c.LineAction);
    client.OpenConnection(-1);
    // The +OK to DELE 4 makes this the session's one mark, which the note counts as "the 1
    // message".
    client.MarkDeleted(4);
    TIdMessage message;
    // The note says "not told" because the session ends without a QUIT. For example, the STAT rows
    // expect "Reply too large." followed by CR LF and then the note.
    EXPECT_EQ(MessageOf<EIdException>([&] { c.Command(client, message); }),
        c.Message + "\r\nThe server was not told to remove the 1 message marked in this session.");
    EXPECT_FALSE(client.IsConnected());
    // What was kept stays within the bound.
    size_t kept = 0;
    // Lines are counted without their line ends. In every row, body rows included, the header and
    // body lines together must stay within TIdMessageClient::MaxHeaderBlockSize.
    for (const std::string& line : message.HeaderLines())
        kept += line.size();
    for (const std::string& line : message.Body())
        kept += line.size();
    EXPECT_LE(kept, TIdMessageClient::MaxHeaderBlockSize);
    EXPECT_TRUE(server.Finish());
}

// 10 + 1000 + 2 = 1012 bytes per header line with its CR LF. The flood repeats it until the client
// gives up.
const std::string kHeaderLine = "X-Filler: " + std::string(1000, 'h') + "\r\n";
// 1000 + 2 = 1002 bytes per body line.
const std::string kBodyLine = std::string(1000, 'b') + "\r\n";
// This has no CR LF, so flooding it makes one line that never ends. It checks that a line still in
// progress counts against the bound.
const std::string kEndlessLine(1000, 'x');

void Top(TIdPOP3& client, TIdMessage& message)
{
    client.FetchHeaderOnly(1, message);
}

void Retr(TIdPOP3& client, TIdMessage& message)
{
    client.FetchWholeMessage(1, message);
}

void Stat(TIdPOP3& client, TIdMessage&)
{
    client.FetchMessageCount();
}

// Turns decoding off before the fetch, so the rows also cover the undecoded read of the body.
void RetrUndecoded(TIdPOP3& client, TIdMessage& message)
{
    message.SetNoDecode(true);
    client.FetchWholeMessage(1, message);
}

constexpr auto Split = TIdMaxLineAction::maSplit;

// The rows are grouped by where the flood lands. Header blocks fail with "Header block too
// large.", while bodies, attachment parts and part headers fail with "Message body too large.".
// STAT continuation lines, and blank lines sent before any status, fail with "Reply too large.".
// ContinuationReplyOf100000Lines floods a fixed 100000 lines, and that count must already pass the
// reply bound. Rows ending in Split repeat the endless-line cases with maSplit.
INSTANTIATE_TEST_SUITE_P(Cases, POP3Bounds,
    testing::Values(
        BoundCase{"TopHeaderBlockWithoutEnd", {S::Expect("TOP 1 0"), S::SendLine("+OK"), S::Flood(kHeaderLine)}, Top,
            "Header block too large."},
        BoundCase{"RetrHeaderBlockWithoutEnd", {S::Expect("RETR 1"), S::SendLine("+OK"), S::Flood(kHeaderLine)}, Retr,
            "Header block too large."},
        BoundCase{"BodyOverTheCallersLimit",
            {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: big\r\n\r\n"), S::Flood(kBodyLine)}, Retr,
            "Message body too large."},
        BoundCase{"AttachmentOverTheCallersLimit",
            {S::Expect("RETR 1"),
                S::Send("+OK\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"),
                S::Flood(std::string(76, 'A') + "\r\n")},
            Retr, "Message body too large."},
        BoundCase{"ContinuationReplyOf100000Lines",
            {S::Expect("STAT"), S::SendLine("+OK-first"), S::Flood("+OK-more\r\n", 100000)}, Stat,
            "Reply too large."},
        BoundCase{"BlankLinesWithoutAReply", {S::Expect("STAT"), S::Flood("\r\n")}, Stat, "Reply too large."},
        BoundCase{"UndecodedBodyOverTheCallersLimit",
            {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: big\r\n\r\n"), S::Flood(kBodyLine)}, RetrUndecoded,
            "Message body too large."},
        BoundCase{"SplitReplyLineWithoutEnd", {S::Expect("STAT"), S::Send("+OK-"), S::Flood(kEndlessLine)}, Stat,
            "Reply too large.", Split},
        BoundCase{"SplitHeaderLineWithoutEnd",
            {S::Expect("TOP 1 0"), S::Send("+OK\r\nX-Filler: "), S::Flood(kEndlessLine)}, Top,
            "Header block too large.", Split},
        BoundCase{"BodyLineWithoutEnd",
            {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: big\r\n\r\n"), S::Flood(kEndlessLine)}, Retr,
            "Message body too large."},
        BoundCase{"UndecodedBodyLineWithoutEnd",
            {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: big\r\n\r\n"), S::Flood(kEndlessLine)}, RetrUndecoded,
            "Message body too large."},
        BoundCase{"PartHeaderLineWithoutEnd",
            {S::Expect("RETR 1"),
                S::Send("+OK\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nX-Filler: "),
                S::Flood(kEndlessLine)},
            Retr, "Message body too large."},
        BoundCase{"SplitBodyLineWithoutEnd",
            {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: big\r\n\r\n"), S::Flood(kEndlessLine)}, Retr,
            "Message body too large.", Split}),
    [](const auto& test) { return std::string(test.param.Name); });

// No login takes place here. The greeting's "+OK-" continuation lines flood until the reply bound,
// and because nothing is marked the message carries no note.
TEST(POP3Bounds, AGreetingWithoutEndIsRefusedWithoutQuit)
{
    ScriptedServer server({S::SendLine("+OK-hello"), S::Flood("+OK-hello again\r\n")});
    TIdPOP3 client;
    Configure(client, server);
    EXPECT_EQ(MessageOf<EIdReplyTooLarge>([&] { client.OpenConnection(-1); }), "Reply too large.");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Bounds, ABodyWithinTheLimitAndLongBodyLinesAreRead)
{
    // A single body line of 204800 bytes that must come back whole.
    const std::string htmlLine(200 * 1024, 'x');
    // The body is 7 + 204800 + 2 = 204809 bytes. The limit set below is 204809 + 3 = 204812, which
    // leaves room for exactly ".\r\n" and no more.
    const std::string body = "first\r\n" + htmlLine + "\r\n";
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: long\r\n\r\n" + body + ".\r\n"), S::Expect("STAT"),
            S::SendLine("+OK 1 1")},
        Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    // The limit counts the end line too.
    client.SetMaxBodySize(static_cast<int64_t>(body.size() + 3));
    EXPECT_EQ(client.MaxBodySize(), static_cast<int64_t>(body.size() + 3));
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_TRUE(client.FetchWholeMessage(1, message));
    // CR LF are stripped, leaving "first" and the long line.
    ASSERT_EQ(message.Body().Count(), 2);
    EXPECT_EQ(message.Body()[1], htmlLine);
    // The STAT after the fetch gets its own reply, which shows the RETR was read to its end line.
    EXPECT_EQ(client.FetchMessageCount(), 1);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

struct LongBodyLineCase {
    const char* Name;
    std::string Body; // the body as sent, up to its end line
    // Set on the message with SetNoDecode before the fetch.
    bool NoDecode;
    // With a bound, the body's own size; else none.
    bool Bounded;
};

void PrintTo(const LongBodyLineCase& row, std::ostream* out)
{
    *out << row.Name;
}

// 6 + 3145728 + 7 = 3145741 bytes on one line.
const std::string kThreeMegabyteLine = "<html>" + std::string(3 << 20, 'h') + "</html>";

class POP3LongBodyLines : public testing::TestWithParam<LongBodyLineCase> {};

// A body line is bounded by the body's bound alone, in the body, in a part
// and read without decoding.
TEST_P(POP3LongBodyLines, AreReadWhole)
{
    const LongBodyLineCase& c = GetParam();
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"), S::Send("+OK\r\n" + c.Body + ".\r\n"), S::Expect("STAT"), S::SendLine("+OK 1 1")},
        Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    if (c.Bounded)
        client.SetMaxBodySize(static_cast<int64_t>(c.Body.size() - c.Body.find("\r\n\r\n") - 4 + 3));
    client.OpenConnection(-1);
    TIdMessage message;
    message.SetNoDecode(c.NoDecode);
    EXPECT_TRUE(client.FetchWholeMessage(1, message));
    // Gathers the top-level body and the lines of every TIdText part, so a row passes wherever
    // decoding put the line. Exactly one whole copy must appear: neither pieces of it nor two
    // copies.
    std::vector<std::string> lines(message.Body().begin(), message.Body().end());
    for (int k = 0; k < message.PartList().ItemCount(); ++k) {
        if (auto* text = dynamic_cast<TIdText*>(&message.PartList().PartAt(k)))
            lines.insert(lines.end(), text->TextLines().begin(), text->TextLines().end());
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kThreeMegabyteLine), 1);
    EXPECT_EQ(client.FetchMessageCount(), 1);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// "Subject: html" plus CR LF and the blank line take 17 bytes. The long line follows with its CR
// LF.
const std::string kPlainBody = "Subject: html\r\n\r\n" + kThreeMegabyteLine + "\r\n";
// One text/html part between "b" boundaries, so decoding puts the line into a TIdText part.
const std::string kPartBody = "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
                              "Content-Type: text/html\r\n\r\n" + kThreeMegabyteLine + "\r\n--b--\r\n";

// Only the first row has no bound. The other three get a bound that fits exactly.
INSTANTIATE_TEST_SUITE_P(Cases, POP3LongBodyLines,
    testing::Values(LongBodyLineCase{"InTheBodyWithoutABound", kPlainBody, false, false},
        LongBodyLineCase{"InTheBodyWithinItsBound", kPlainBody, false, true},
        LongBodyLineCase{"InATextPartWithinItsBound", kPartBody, false, true},
        LongBodyLineCase{"UndecodedWithinItsBound", kPlainBody, true, true}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(POP3Bounds, AFailedAttachmentLeavesNoDataFile)
{
    // Snapshot taken before the session and compared at the end.
    const std::set<std::string> before = DataFiles();
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"),
            S::Send("+OK\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                    "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"),
            S::Flood(std::string(76, 'A') + "\r\n")}}));
    TIdPOP3 client;
    Configure(client, server);
    // 100000 bytes, which the base64 flood passes after the part's header has been read.
    client.SetMaxBodySize(100000);
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_THROW(client.FetchWholeMessage(1, message), EIdBodyTooLarge);
    // The half-read attachment is dropped and is not kept in PartList.
    EXPECT_EQ(message.PartList().ItemCount(), 0);
    EXPECT_TRUE(server.Finish());
    // The same set of paths as before, so no data file was left behind.
    EXPECT_EQ(DataFiles(), before);
}

// ---------------------------------------------------------------- failed sessions

TEST(POP3FailedSession, ADeleWhoseReplyNeverComesIsNotCommitted)
{
    // The server must see no QUIT: the close comes without one.
    ScriptedServer server(Steps({Login(),
        {S::Expect("DELE 1"), S::SendLine("+OK"), S::Expect("DELE 2"), S::SendLine("+OK"), S::Expect("DELE 3"),
            S::ExpectClose()}}));
    TIdPOP3 client;
    Configure(client, server);
    // 200 ms, so the DELE 3 whose reply never comes fails quickly.
    client.SetReadTimeout(200);
    client.OpenConnection(-1);
    client.MarkDeleted(1);
    client.MarkDeleted(2);
    // Only DELE 1 and DELE 2 were acknowledged, so the note counts 2. The unanswered DELE 3 is not
    // counted.
    EXPECT_EQ(MessageOf<EIdReadTimeout>([&] { client.MarkDeleted(3); }),
        "Read Timeout\r\nThe server was not told to remove the 2 messages marked in this session.");
    EXPECT_FALSE(client.IsConnected());
    // A second close on the failed client neither raises nor sends anything past the close the
    // script expects.
    EXPECT_NO_THROW(client.CloseConnection());
    EXPECT_TRUE(server.Finish());
}

TEST(POP3FailedSession, AProtocolErrorKeepsItsLineEndBeforeTheNote)
{
    // The server closes in the middle of the TOP header block, after one acknowledged DELE.
    ScriptedServer server(Steps({Login(),
        {S::Expect("DELE 1"), S::SendLine("+OK"), S::Expect("TOP 1 0"), S::Send("+OK\r\nSubject: a\r\n"), S::Close()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    client.MarkDeleted(1);
    TIdMessage message;
    // The failure's own message keeps its CR LF, and the note follows it.
    EXPECT_EQ(MessageOf<EIdConnClosedGracefully>([&] { client.FetchHeaderOnly(1, message); }),
        "Connection Closed Gracefully.\r\nThe server was not told to remove the 1 message marked in this session.");
    EXPECT_TRUE(server.Finish());
}

TEST(POP3FailedSession, ANewSessionCountsItsOwnMarks)
{
    // Two sessions on one script. The first ends with a QUIT exchange, the server accepts again,
    // and the second is cut off at its STAT.
    ScriptedServer server(Steps({Login(), {S::Expect("DELE 1"), S::SendLine("+OK")}, Quit(), {S::Accept()}, Login(),
        {S::Expect("STAT"), S::Close()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    client.MarkDeleted(1);
    client.CloseConnection();
    client.OpenConnection(-1);
    // The first session's mark was committed by its QUIT: nothing to name.
    EXPECT_EQ(MessageOf<EIdConnClosedGracefully>([&] { client.FetchMessageCount(); }), "Connection Closed Gracefully.");
    EXPECT_TRUE(server.Finish());
}

// ---------------------------------------------------------------- the wait hook

TEST(POP3WaitHook, ASilentServerKeepsTheHookCalledAndItsThrowEndsTheWaitAtOnce)
{
    // After STAT the script only expects a close: the hook's throw ends the session, so no QUIT is
    // sent.
    ScriptedServer server(Steps({Login(), {S::Expect("DELE 1"), S::SendLine("+OK"), S::Expect("STAT"), S::ExpectClose()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    client.MarkDeleted(1);
    int calls = 0;
    Clock::time_point waitStart;
    Clock::time_point thrown;
    // The hook counts its calls, records the time and throws on the sixth.
    client.SetWaitHook([&] {
        if (++calls == 6) {
            thrown = Clock::now();
            throw EUserClosedWindow();
        }
    });
    waitStart = Clock::now();
    try {
        client.FetchMessageCount();
        ADD_FAILURE() << "no exception";
    } catch (const EUserClosedWindow& e) {
        const auto ended = Clock::now();
        // The throw must end the wait within 100 ms, rather than the client waiting out its read
        // time-out.
        EXPECT_LT(ended - thrown, 100ms);
        // Six slices of at most 50 ms each, with room for a loaded machine.
        EXPECT_LT(thrown - waitStart, 2s);
        // The hook's own exception, its type kept, with the lost mark named.
        EXPECT_EQ(e.Message(),
            "The window is being closed.\r\nThe server was not told to remove the 1 message marked in this session.");
    }
    // Exactly six calls: after the throw the hook is not called again, not even while the client
    // closes.
    EXPECT_EQ(calls, 6);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.Finish());
}

TEST(POP3WaitHook, AHookThatDoesNothingChangesNothing)
{
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: slow\r\n\r\nfirst\r\n"), S::Pause(150ms),
            S::Send("second\r\n.\r\n")},
        Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    int calls = 0;
    client.SetWaitHook([&] { ++calls; });
    // The getter returns the hook that was set, which tests true.
    EXPECT_TRUE(static_cast<bool>(client.WaitHook()));
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_TRUE(client.FetchWholeMessage(1, message));
    EXPECT_EQ(message.Body().Count(), 2);
    // At least two calls across the waits, while the body is still read in full as two lines.
    EXPECT_GE(calls, 2);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// ---------------------------------------------------------------- one exchange at a time

TEST(POP3Busy, ACommandFromOnWorkDuringRetrIsRefusedAndTheRetrCompletes)
{
    // A STAT sent from inside the handler during the RETR would not match this script. Only the
    // STAT made after the handler is cleared does.
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: s\r\n\r\none\r\ntwo\r\n.\r\n"), S::Expect("STAT"),
            S::SendLine("+OK 1 20")},
        Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    std::vector<std::string> refusals;
    // Each progress report tries a STAT on the same client. Every try must be refused with
    // EIdConnectionBusy while the RETR goes on.
    client.OnWork = [&](TComponent&, TWorkMode, int64_t) {
        try {
            client.FetchMessageCount();
        } catch (const EIdConnectionBusy& e) {
            refusals.push_back(e.Message());
        }
    };
    TIdMessage message;
    EXPECT_TRUE(client.FetchWholeMessage(1, message));
    EXPECT_EQ(message.Body().Count(), 2);
    // Two header lines and three body lines, the end line included.
    EXPECT_EQ(refusals.size(), 5u);
    EXPECT_EQ(refusals.front(), "Connection is busy with another command.");
    // With the handler cleared the STAT goes through, which shows the refusals left the session in
    // step.
    client.OnWork = nullptr;
    EXPECT_EQ(client.FetchMessageCount(), 1);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Busy, EveryCommandFromTheWaitHookIsRefusedWithNothingSent)
{
    // A DELE, QUIT or connect sent in the middle of the RETR would break the script.
    ScriptedServer server(Steps({Login(),
        {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: s\r\n\r\none\r\n"), S::Pause(120ms), S::Send(".\r\n")},
        Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    TIdMessage other;
    // Eight commands covering marks, fetches, close, connect and a raw NOOP. Each one must raise
    // EIdConnectionBusy.
    const std::vector<std::function<void()>> commands{[&] { client.MarkDeleted(1); },
        [&] { client.FetchMessageCount(); }, [&] { client.FetchMessageSize(1); },
        [&] { client.FetchHeaderOnly(1, other); }, [&] { client.FetchWholeMessage(1, other); },
        [&] { client.CloseConnection(); }, [&] { client.OpenConnection(-1); },
        [&] { client.SendCommand("NOOP", 1); }};
    size_t refused = 0;
    // The list runs only on the first hook call. Later calls during the 120 ms pause do nothing.
    bool tried = false;
    client.SetWaitHook([&] {
        if (tried)
            return;
        tried = true;
        for (const auto& command : commands) {
            try {
                command();
            } catch (const EIdConnectionBusy&) {
                ++refused;
            }
        }
    });
    TIdMessage message;
    EXPECT_TRUE(client.FetchWholeMessage(1, message));
    EXPECT_TRUE(tried);
    // All eight were refused.
    EXPECT_EQ(refused, commands.size());
    // The body is just "one", so the RETR was not disturbed.
    EXPECT_EQ(message.Body().Count(), 1);
    client.SetWaitHook(nullptr);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// ---------------------------------------------------------------- throwing handlers

TEST(POP3Handlers, AThrowingOnConnectedLeavesNoSocketOpen)
{
    // The script only greets and then waits for the close, so no USER may be sent after the
    // OnConnected throw.
    ScriptedServer server({S::SendLine("+OK ready"), S::ExpectClose()});
    TIdPOP3 client;
    Configure(client, server);
    int disconnected = 0;
    client.OnConnected = [](TComponent&) { throw EIdException("handler failed"); };
    client.OnDisconnected = [&](TComponent&) { ++disconnected; };
    EXPECT_EQ(MessageOf<EIdException>([&] { client.OpenConnection(-1); }), "handler failed");
    EXPECT_FALSE(client.IsConnected());
    // OnDisconnected still runs once for the socket that was opened.
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Handlers, AThrowingOnDisconnectedGivesWayToTheSessionsFailure)
{
    // The STAT reply "+OK 1" lacks its line end before the server closes. The handler's throw
    // during the close must not replace that failure.
    ScriptedServer server(Steps({Login(), {S::Expect("STAT"), S::Send("+OK 1"), S::Close()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OnDisconnected = [](TComponent&) { throw EIdException("handler failed"); };
    client.OpenConnection(-1);
    EXPECT_EQ(MessageOf<EIdException>([&] { client.FetchMessageCount(); }), "Connection Closed Gracefully.");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.Finish());
}

struct HandlerCase {
    const char* Name;
    // Exactly one of the three flags is set in each row.
    bool Begin, Work, End; // which of the work events throws
};

void PrintTo(const HandlerCase& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3ThrowingWorkEvent : public testing::TestWithParam<HandlerCase> {};

TEST_P(POP3ThrowingWorkEvent, EndsTheRetrWithTheHandlersExceptionAndNoQuit)
{
    const HandlerCase& c = GetParam();
    // The reply is complete, yet the client must close without a QUIT because a handler threw.
    ScriptedServer server(Steps({Login(), {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: s\r\n\r\nbody\r\n.\r\n"),
                                              S::ExpectClose()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    // begun and ended count the calls, so the check below can see whether the phases were paired.
    int begun = 0;
    int ended = 0;
    client.OnWorkBegin = [&](TComponent&, TWorkMode, int64_t) {
        ++begun;
        if (c.Begin)
            throw EIdException("handler failed");
    };
    client.OnWork = [&](TComponent&, TWorkMode, int64_t) {
        if (c.Work)
            throw EIdException("handler failed");
    };
    client.OnWorkEnd = [&](TComponent&, TWorkMode) {
        ++ended;
        if (c.End)
            throw EIdException("handler failed");
    };
    TIdMessage message;
    // The handler's exception comes out unchanged, with no note because nothing was marked.
    EXPECT_EQ(MessageOf<EIdException>([&] { client.FetchWholeMessage(1, message); }), "handler failed");
    EXPECT_FALSE(client.IsConnected());
    // Every phase that began has ended, so the next read begins a new one.
    EXPECT_EQ(ended, c.Begin ? 0 : begun);
    EXPECT_TRUE(server.Finish());
}

INSTANTIATE_TEST_SUITE_P(Cases, POP3ThrowingWorkEvent,
    testing::Values(HandlerCase{"OnWorkBegin", true, false, false}, HandlerCase{"OnWork", false, true, false},
        HandlerCase{"OnWorkEnd", false, false, true}),
    [](const auto& test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------- messages and small rules

TEST(POP3Messages, ServerTextIsCutAndItsControlCharactersShown)
{
    // 300 characters, of which the message keeps the first 200.
    const std::string longText(300, 'z');
    ScriptedServer server(Steps({Login(),
        {S::Expect("DELE 1"), S::Send(std::string("-ERR bad\x01one\0two\x7f" "end\r\n", 22)), S::Expect("DELE 2"),
            S::SendLine("-ERR " + longText), S::Expect("STAT"), S::SendLine("+OK\tmany")},
        Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    // The control bytes \x01, NUL and \x7f show as '?' in the message, and the text starts after
    // the blank that follows -ERR.
    const std::string shown = MessageOf<EIdProtocolReplyError>([&] { client.MarkDeleted(1); });
    EXPECT_EQ(shown, "bad?one?two?end\r\n");
    // LastReply keeps the raw text: the leading blank plus every byte, 16 in all.
    EXPECT_EQ(client.LastReply().Text[0], std::string(" bad\x01one\0two\x7f" "end", 16));
    // Cut to 200 of the 300 'z's, with CR LF added.
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { client.MarkDeleted(2); }), std::string(200, 'z') + "\r\n");
    // A tab after "+OK" is no blank: the text is "many".
    EXPECT_EQ(MessageOf<EIdException>([&] { client.FetchMessageCount(); }),
        "Invalid STAT reply from the server.\r\nmany\r\n");
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Messages, TopHeaderLinesLoseADoubledLeadingDot)
{
    ScriptedServer server(Steps({Login(),
        {S::Expect("TOP 1 0"), S::Send("+OK\r\nSubject: dots\r\n..hidden: x\r\n...\r\n\r\n.\r\n")}, Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_TRUE(client.FetchHeaderOnly(1, message));
    EXPECT_EQ(std::vector<std::string>(message.HeaderLines().begin(), message.HeaderLines().end()),
        (std::vector<std::string>{"Subject: dots", ".hidden: x", ".."}));
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

} // namespace
