/*
 * Checks TIdPOP3 against a ScriptedServer that plays a script of expected commands and replies.
 * The tests cover login with USER and PASS or APOP, refusal of bad arguments before any connect,
 * QUIT and its note about marked messages, parsing of STAT and LIST replies, TOP and RETR with
 * dot-stuffing and header bounds, responses broken in the middle, and progress events. Each test
 * builds its script from Login, Quit and step lists with Steps, points the client at the server
 * with Configure, drives the client, and requires server.Finish to return true. Parameterised
 * suites give each row a Name, which PrintTo prints and which becomes the test name.
 */
#include "Digest.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdPOP3.h"
#include "Pop3Script.h"
#include "Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs body against a client logged in on the scripted server, then checks
// that the server played its whole script.
void RunSession(const std::vector<ScriptStep>& script, const std::function<void(TIdPOP3&)>& body)
{
    // The body opens the connection itself. The CloseConnection after it sends the QUIT, so every
    // script passed here ends with Quit(), and Finish is checked only after that.
    ScriptedServer server(script);
    TIdPOP3 client;
    Configure(client, server);
    body(client);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// ---------------------------------------------------------------- login

TEST(POP3Login, UserAndPassAfterBlankLinesBeforeTheGreeting)
{
    // Three blank lines come before the greeting: one empty, one holding a blank, one holding a
    // tab. The client must skip them and take the greeting that follows.
    ScriptedServer server(Steps({{S::Send("\r\n \r\n\t\r\n")}, Login(), Quit()}));
    TIdPOP3 client;
    // These are the defaults before Configure: port 110 and APOP off.
    EXPECT_EQ(client.Port(), 110);
    EXPECT_FALSE(client.APOP());
    Configure(client, server);
    client.OpenConnection(-1);
    EXPECT_TRUE(client.IsConnected());
    // The last reply read is the final reply of the login.
    EXPECT_EQ(client.LastReply().Text[0], "logged in");
    client.CloseConnection();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Login, EmptyUserNameIsSentWithItsBlank)
{
    // Neither username nor password is set, so the commands go out as "USER " and "PASS ", each
    // with its trailing blank.
    ScriptedServer server({S::SendLine("+OK"), S::Expect("USER "), S::SendLine("+OK"), S::Expect("PASS "),
        S::SendLine("+OK"), S::Expect("QUIT"), S::SendLine("+OK"), S::ExpectClose()});
    TIdPOP3 client;
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.OpenConnection(-1);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Login, ApopSendsTheDigestOfTimestampAndPassword)
{
    // The digest covers the first <...> of the greeting, angle brackets included, followed by the
    // password. The later "<more>" is ignored.
    const std::string digest = Md5Hex("<123.456@host>secret");
    ScriptedServer server({S::SendLine("+OK ready <123.456@host> and <more>"), S::Expect("APOP alice " + digest),
        S::SendLine("+OK"), S::Expect("QUIT"), S::SendLine("+OK"), S::ExpectClose()});
    TIdPOP3 client;
    Configure(client, server);
    client.SetAPOP(true);
    client.OpenConnection(-1);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

struct FailedLogin {
    const char* Name;
    std::vector<ScriptStep> Script; // after which the client must QUIT and close
    // Turns APOP on, so the greeting must carry a timestamp.
    bool Apop;
    std::string Message;
};

void PrintTo(const FailedLogin& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3LoginFailure : public testing::TestWithParam<FailedLogin> {};

// After each failure the client still sends QUIT, and QuitUnanswered leaves it without a reply.
TEST_P(POP3LoginFailure, RaisesSendsQuitAndCloses)
{
    const FailedLogin& c = GetParam();
    ScriptedServer server(Steps({c.Script, QuitUnanswered()}));
    TIdPOP3 client;
    Configure(client, server);
    client.SetAPOP(c.Apop);
    EXPECT_EQ(MessageOf<EIdException>([&] { client.OpenConnection(-1); }), c.Message);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.Finish());
}

// A refused command's message is the text after -ERR plus CR LF. NoTimestamp has a "<" without its
// ">", and NoAngleAtAll has none; both are refused before any APOP is sent.
INSTANTIATE_TEST_SUITE_P(Cases, POP3LoginFailure,
    testing::Values(
        FailedLogin{"GreetingRefused", {S::SendLine("-ERR go away")}, false, "go away\r\n"},
        FailedLogin{"UserRefused", {S::SendLine("+OK"), S::Expect("USER alice"), S::SendLine("-ERR who")}, false,
            "who\r\n"},
        FailedLogin{"PassRefused",
            {S::SendLine("+OK"), S::Expect("USER alice"), S::SendLine("+OK"), S::Expect("PASS secret"),
                S::SendLine("-ERR invalid password")},
            false, "invalid password\r\n"},
        FailedLogin{"ApopRefused",
            {S::SendLine("+OK <1.2@x>"), S::Expect("APOP alice " + Md5Hex("<1.2@x>secret")),
                S::SendLine("-ERR bad digest")},
            true, "bad digest\r\n"},
        FailedLogin{"NoTimestamp", {S::SendLine("+OK ready <123.456")}, true,
            "Server do not support APOP (no timestamp)"},
        FailedLogin{"NoAngleAtAll", {S::SendLine("+OK ready")}, true, "Server do not support APOP (no timestamp)"},
        FailedLogin{"UnrecognisedGreeting", {S::SendLine("READY")}, false,
            "Unrecognized POP3 Response Header:\n\"Y\r\n\""}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(POP3Login, FailedConnectSendsNothing)
{
    // The connect to this bound socket's port fails, raising EIdSocketError, and nothing is sent.
    const UniqueFd bound = BoundOnLoopback();
    TIdPOP3 client;
    client.SetHost("127.0.0.1");
    client.SetPort(LocalPort(bound.Get()));
    EXPECT_THROW(client.OpenConnection(-1), EIdSocketError);
    EXPECT_FALSE(client.IsConnected());
}

struct BadArgument {
    const char* Name;
    std::string Username;
    std::string Password;
    bool Apop;
    std::string Message;
};

void PrintTo(const BadArgument& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3BadArgument : public testing::TestWithParam<BadArgument> {};

TEST_P(POP3BadArgument, IsRefusedBeforeAnythingIsSent)
{
    const BadArgument& c = GetParam();
    // An empty script that waits 300 ms, used here only to count connections.
    ScriptedServer server({}, 300ms);
    TIdPOP3 client;
    Configure(client, server);
    client.SetUsername(c.Username);
    client.SetPassword(c.Password);
    client.SetAPOP(c.Apop);
    EXPECT_EQ(MessageOf<EIdInvalidCommandArgument>([&] { client.OpenConnection(-1); }), c.Message);
    EXPECT_FALSE(client.IsConnected());
    // Finish's result is not checked. Zero connections shows the refusal came before any connect.
    server.Finish();
    EXPECT_EQ(server.Connections(), 0);
}

const std::string kUserRefused = "The user name contains a CR, LF or NUL character; it was not sent.";
const std::string kPasswordRefused = "The password contains a CR, LF or NUL character; it was not sent.";

// Covers the user name and the password. An LF in the user name is refused under APOP too, since
// the name still goes on the APOP line.
INSTANTIATE_TEST_SUITE_P(Cases, POP3BadArgument,
    testing::Values(BadArgument{"UserCR", "ali\rce", "secret", false, kUserRefused},
        BadArgument{"UserLF", "alice\nSTAT", "secret", false, kUserRefused},
        BadArgument{"UserNUL", std::string("ali\0ce", 6), "secret", false, kUserRefused},
        BadArgument{"ApopUserLF", "alice\n", "secret", true, kUserRefused},
        BadArgument{"PassCRLF", "alice", "sec\r\nDELE 1", false, kPasswordRefused},
        BadArgument{"PassNUL", "alice", std::string("se\0cret", 7), false, kPasswordRefused}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(POP3Login, ApopPasswordIsOnlyHashedSoAnyBytesAreAllowed)
{
    // 5 bytes holding CR, LF and NUL. They are allowed because only the password's digest goes on
    // the wire.
    const std::string password("a\r\n\0b", 5);
    ScriptedServer server({S::SendLine("+OK <9@x>"), S::Expect("APOP alice " + Md5Hex("<9@x>" + password)),
        S::SendLine("+OK"), S::Expect("QUIT"), S::SendLine("+OK"), S::ExpectClose()});
    TIdPOP3 client;
    Configure(client, server);
    client.SetPassword(password);
    client.SetAPOP(true);
    client.OpenConnection(-1);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// The second OpenConnection raises EIdAlreadyConnected and sends nothing, so the STAT that follows
// is still answered in turn.
TEST(POP3Login, AlreadyConnectedIsRefusedAndTheSessionGoesOn)
{
    RunSession(Steps({Login(), {S::Expect("STAT"), S::SendLine("+OK 1 10")}, Quit()}), [](TIdPOP3& client) {
        client.OpenConnection(-1);
        EXPECT_THROW(client.OpenConnection(-1), EIdAlreadyConnected);
        EXPECT_EQ(client.FetchMessageCount(), 1);
    });
}

TEST(POP3Login, ANewConnectionIgnoresTheOldQuitReply)
{
    // The first session's STAT reply comes with two stray replies behind
    // it: QUIT takes the first for its own, and the next connection must read
    // its own greeting, not the second.
    const std::string digest = Md5Hex("<second@x>secret");
    // After QUIT the server accepts the second connection. Its greeting's "<second@x>" is the
    // timestamp the APOP digest must use, not the stray "<first@x>".
    ScriptedServer server(Steps({Login(),
        {S::Expect("STAT"), S::Send("+OK 3 300\r\n+OK stray\r\n+OK stray <first@x>\r\n")},
        {S::Expect("QUIT"), S::Accept(), S::SendLine("+OK <second@x>"), S::Expect("APOP alice " + digest),
            S::SendLine("+OK"), S::Expect("STAT"), S::SendLine("+OK 2 200")},
        Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    EXPECT_EQ(client.FetchMessageCount(), 3);
    client.CloseConnection();
    // APOP applies only to the second session.
    client.SetAPOP(true);
    client.OpenConnection(-1);
    EXPECT_EQ(client.FetchMessageCount(), 2);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// The client was never opened, so both closes do nothing and OnDisconnected is never called.
TEST(POP3Close, OnAClosedClientSendsNothingAndDoesNotRaise)
{
    TIdPOP3 client;
    int disconnected = 0;
    client.OnDisconnected = [&](TComponent&) { ++disconnected; };
    EXPECT_NO_THROW(client.CloseConnection());
    EXPECT_NO_THROW(client.CloseConnection());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(disconnected, 0);
}

struct QuitCase {
    const char* Name;
    std::vector<ScriptStep> Answer; // the server's steps after it has read QUIT
    std::string Message;            // empty: the close succeeds
};

void PrintTo(const QuitCase& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3Quit : public testing::TestWithParam<QuitCase> {};

TEST_P(POP3Quit, TheReplyIsReadAndARefusalIsRaisedAfterTheClose)
{
    const QuitCase& c = GetParam();
    // Every row has one acknowledged DELE before QUIT, so each failure names 1 message.
    ScriptedServer server(Steps({Login(), {S::Expect("DELE 1"), S::SendLine("+OK marked"), S::Expect("QUIT")}, c.Answer}));
    TIdPOP3 client;
    Configure(client, server);
    int disconnected = 0;
    // The handler must already see the client disconnected, and it runs exactly once, even when
    // the close raises.
    client.OnDisconnected = [&](TComponent&) {
        EXPECT_FALSE(client.IsConnected());
        ++disconnected;
    };
    // A shorter time-out of the caller's stays in force for the QUIT reply.
    client.SetReadTimeout(300);
    client.OpenConnection(-1);
    client.MarkDeleted(1);
    // An empty message means the close must succeed.
    if (c.Message.empty())
        EXPECT_NO_THROW(client.CloseConnection());
    else
        EXPECT_EQ(MessageOf<EIdException>([&] { client.CloseConnection(); }), c.Message);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(disconnected, 1);
    // The caller's 300 ms time-out is still set after the close.
    EXPECT_EQ(client.ReadTimeout(), 300);
    EXPECT_TRUE(server.Finish());
}

// Once QUIT was sent, the note says "did not confirm". A refusal keeps its -ERR text before the
// note. Unanswered waits out the 300 ms time-out, and ClosedWithoutReply fails on the server's
// close.
INSTANTIATE_TEST_SUITE_P(Cases, POP3Quit,
    testing::Values(QuitCase{"Accepted", {S::SendLine("+OK bye"), S::ExpectClose()}, ""},
        QuitCase{"Refused", {S::SendLine("-ERR some deleted messages not removed"), S::ExpectClose()},
            "some deleted messages not removed\r\nThe server did not confirm the removal of the 1 message marked in "
            "this session."},
        QuitCase{"Unanswered", {S::ExpectClose()},
            "Read Timeout\r\nThe server did not confirm the removal of the 1 message marked in this session."},
        QuitCase{"ClosedWithoutReply", {S::Close()},
            "Connection Closed Gracefully.\r\nThe server did not confirm the removal of the 1 message marked in this "
            "session."},
        QuitCase{"UnrecognisedReply", {S::SendLine("BYE"), S::ExpectClose()},
            "Unrecognized POP3 Response Header:\n\"\r\n\"\r\nThe server did not confirm the removal of the 1 message "
            "marked in this session."}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(POP3Quit, RefusalCarriesTheProtocolErrorCode)
{
    ScriptedServer server(Steps({Login(),
        {S::Expect("DELE 1"), S::SendLine("+OK"), S::Expect("QUIT"), S::SendLine("-ERR not removed"), S::ExpectClose()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    client.MarkDeleted(1);
    try {
        client.CloseConnection();
        ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        // -ERR maps to code 2.
        EXPECT_EQ(e.ReplyErrorCode, 2);
    }
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Quit, AQuitThatCannotBeSentSaysTheServerWasNotTold)
{
    // After the acknowledged DELE the server resets the connection.
    ScriptedServer server(Steps({Login(), {S::Expect("DELE 1"), S::SendLine("+OK marked"), S::Reset()}}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    client.MarkDeleted(1);
    // The reset has reached the client once the script is over.
    ASSERT_TRUE(server.Finish());
    // Built from ECONNRESET and its strerror text, then the note. It says "not told" because the
    // QUIT never went out.
    EXPECT_EQ(MessageOf<EIdSocketError>([&] { client.CloseConnection(); }),
        "Socket Error # " + std::to_string(ECONNRESET) + "\r\n" + std::strerror(ECONNRESET)
            + "\r\nThe server was not told to remove the 1 message marked in this session.");
    EXPECT_FALSE(client.IsConnected());
}

TEST(POP3Quit, AServerGoneSilentOrRefusingIsNoFailureWhenNothingWasMarked)
{
    // The first session's server closes while the client sits idle, the
    // second's never answers QUIT, the third's refuses it.
    ScriptedServer server(Steps({Login(), {S::Close(), S::Accept()}, Login(), {S::Expect("QUIT"), S::ExpectClose()},
        {S::Accept()}, Login(), {S::Expect("QUIT"), S::SendLine("-ERR cannot update the mailbox"), S::ExpectClose()}}));
    TIdPOP3 client;
    Configure(client, server);
    // 200 ms, so the unanswered QUIT of the second session ends quickly.
    client.SetReadTimeout(200);
    for (int session = 0; session < 3; ++session) {
        client.OpenConnection(-1);
        // With nothing marked, a server that closed, stayed silent or refused QUIT is no failure.
        EXPECT_NO_THROW(client.CloseConnection()) << session;
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_TRUE(server.Finish());
}

TEST(POP3Quit, DestroyingAConnectedClientSendsNoQuit)
{
    // The script expects the close right after the DELE: destroying the connected client sends no
    // QUIT.
    ScriptedServer server(Steps({Login(), {S::Expect("DELE 1"), S::SendLine("+OK"), S::ExpectClose()}}));
    {
        TIdPOP3 client;
        Configure(client, server);
        client.OpenConnection(-1);
        client.MarkDeleted(1);
    }
    EXPECT_TRUE(server.Finish());
}

// ---------------------------------------------------------------- replies

struct CountCase {
    const char* Name;
    std::string Reply;               // bytes the server sends to STAT
    std::optional<int> Count;        // the result, or none when it raises
    std::string Message;             // the exception's message
};

void PrintTo(const CountCase& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3Stat : public testing::TestWithParam<CountCase> {};

TEST_P(POP3Stat, ReplyClassificationAndCount)
{
    const CountCase& c = GetParam();
    // A DELE after each STAT shows the client is still connected and reading replies in step,
    // whether the STAT failed or not.
    RunSession(Steps({Login(), {S::Expect("STAT"), S::Send(c.Reply), S::Expect("DELE 1"), S::SendLine("+OK")}, Quit()}),
        [&](TIdPOP3& client) {
            client.OpenConnection(-1);
            if (c.Count) {
                EXPECT_EQ(client.FetchMessageCount(), *c.Count);
            } else {
                EXPECT_EQ(MessageOf<Exception>([&] { client.FetchMessageCount(); }), c.Message);
            }
            // Each of these leaves the session in step.
            EXPECT_TRUE(client.IsConnected());
            EXPECT_TRUE(client.MarkDeleted(1));
        });
}

// Status words match in any case, and leading blanks and blank lines are skipped. A bare +OK
// counts 0. 2147483647 is taken and 2147483648 is refused. -ERR text that is glued to the word or
// empty still becomes the message.
INSTANTIATE_TEST_SUITE_P(Replies, POP3Stat,
    testing::Values(CountCase{"Plain", "+OK 2 320\r\n", 2, ""},
        CountCase{"LowerCase", "+ok 2 320\r\n", 2, ""},
        CountCase{"LeadingBlanksAndBlankLines", "\r\n  \r\n   +OK 2 320  \r\n", 2, ""},
        CountCase{"LoneLF", "+OK 5 1\n", 5, ""},
        CountCase{"BareOK", "+OK\r\n", 0, ""},
        CountCase{"CountAlone", "+OK 7\r\n", 7, ""},
        CountCase{"BlanksBeforeTheCount", "+OK  2 320\r\n", 2, ""},
        CountCase{"NotANumber", "+OK many 7\r\n", std::nullopt, "Invalid STAT reply from the server.\r\nmany 7\r\n"},
        CountCase{"NegativeCount", "+OK -3 10\r\n", std::nullopt, "Invalid STAT reply from the server.\r\n-3 10\r\n"},
        CountCase{"CountPastTheLargestInteger", "+OK 2147483648 1\r\n", std::nullopt,
            "Invalid STAT reply from the server.\r\n2147483648 1\r\n"},
        CountCase{"LargestCount", "+OK 2147483647 1\r\n", 2147483647, ""},
        CountCase{"Okay", "+OKAY\r\n", std::nullopt, "Unrecognized POP3 Response Header:\n\"Y\r\n\""},
        CountCase{"ErrGlued", "-ERRx\r\n", std::nullopt, "x\r\n"},
        CountCase{"ErrLowerCase", "-err mailbox locked\r\n", std::nullopt, "mailbox locked\r\n"},
        CountCase{"ErrBare", "-ERR\r\n", std::nullopt, "\r\n"}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(POP3Replies, ErrRaisesTheProtocolErrorWithCodeTwo)
{
    RunSession(Steps({Login(), {S::Expect("DELE 9"), S::SendLine("-ERR no such message")}, Quit()}), [](TIdPOP3& client) {
        client.OpenConnection(-1);
        try {
            client.MarkDeleted(9);
            ADD_FAILURE() << "no exception";
        } catch (const EIdProtocolReplyError& e) {
            EXPECT_EQ(e.ReplyErrorCode, 2);
            EXPECT_EQ(e.Message(), "no such message\r\n");
        }
        // After the raise, LastReply keeps code 2 and "-ERR".
        EXPECT_EQ(client.LastReply().NumericCode, 2);
        EXPECT_EQ(client.LastReply().TextCode, "-ERR");
    });
}

struct SizeCase {
    const char* Name;
    std::string Reply;
    int Size;
};

void PrintTo(const SizeCase& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3List : public testing::TestWithParam<SizeCase> {};

TEST_P(POP3List, SizeFromTheReplyText)
{
    const SizeCase& c = GetParam();
    RunSession(Steps({Login(), {S::Expect("LIST 3"), S::SendLine(c.Reply)}, Quit()}), [&](TIdPOP3& client) {
        client.OpenConnection(-1);
        EXPECT_EQ(client.FetchMessageSize(3), c.Size);
    });
}

// Unlike STAT, a LIST reply that does not parse gives -1 instead of raising. Trailing text after
// the size, a negative size and 2147483648 also give -1.
INSTANTIATE_TEST_SUITE_P(Replies, POP3List,
    testing::Values(SizeCase{"NumberAndSize", "+OK 3 1205", 1205}, SizeCase{"SizeAlone", "+OK 1205", 1205},
        SizeCase{"NotANumber", "+OK 3 many", -1}, SizeCase{"BareOK", "+OK", -1},
        SizeCase{"TrailingText", "+OK 3 1205 octets", -1}, SizeCase{"NegativeSize", "+OK 3 -1205", -1},
        SizeCase{"SizePastTheLargestInteger", "+OK 3 2147483648", -1},
        SizeCase{"LargestSize", "+OK 3 2147483647", 2147483647}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(POP3Commands, MessageNumbersAreSentAsDecimalText)
{
    // -4 and 0 go out as written, and it is the server that refuses them. 2147483647 is sent in
    // full.
    RunSession(Steps({Login(),
                   {S::Expect("LIST -4"), S::SendLine("-ERR no"), S::Expect("DELE 0"), S::SendLine("-ERR no"),
                       S::Expect("DELE 2147483647"), S::SendLine("+OK")},
                   Quit()}),
        [](TIdPOP3& client) {
            client.OpenConnection(-1);
            EXPECT_THROW(client.FetchMessageSize(-4), EIdProtocolReplyError);
            EXPECT_THROW(client.MarkDeleted(0), EIdProtocolReplyError);
            EXPECT_TRUE(client.MarkDeleted(2147483647));
        });
}

// ---------------------------------------------------------------- TOP and RETR

TEST(POP3Top, HeaderBlockUpToTheDotWithEmptyLinesSkipped)
{
    // The header block has a folded To, a line of blanks and an empty line before the dot.
    RunSession(Steps({Login(),
                   {S::Expect("TOP 1 0"),
                       S::Send("+OK top follows\r\nSubject: x\r\nTo: a@b.example,\r\n  c@d.example\r\n   \r\n\r\n.\r\n"),
                       S::Expect("LIST 1"), S::SendLine("+OK 1 99")},
                   Quit()}),
        [](TIdPOP3& client) {
            client.OpenConnection(-1);
            TIdMessage message;
            EXPECT_TRUE(client.FetchHeaderOnly(1, message));
            // Four lines: the empty line is skipped, but the line of three blanks is kept.
            EXPECT_EQ(message.HeaderLines().Count(), 4);
            EXPECT_EQ(message.HeaderLines()[1], "To: a@b.example,");
            EXPECT_EQ(message.HeaderLines()[2], "  c@d.example");
            EXPECT_EQ(message.HeaderLines()[3], "   ");
            EXPECT_EQ(message.Subject(), "x");
            // The folded To yields two recipients.
            EXPECT_EQ(message.Recipients().Count(), 2);
            EXPECT_EQ(client.FetchMessageSize(1), 99);
        });
}

TEST(POP3Top, RefusedTopRaisesAndLeavesTheSessionOpen)
{
    // A refused TOP raises, and the STAT that follows still gets its reply.
    RunSession(Steps({Login(), {S::Expect("TOP 7 0"), S::SendLine("-ERR no such message"), S::Expect("STAT"),
                                   S::SendLine("+OK 1 10")},
                   Quit()}),
        [](TIdPOP3& client) {
            client.OpenConnection(-1);
            TIdMessage message;
            EXPECT_THROW(client.FetchHeaderOnly(7, message), EIdProtocolReplyError);
            EXPECT_EQ(client.FetchMessageCount(), 1);
        });
}

TEST(POP3Retr, WholeMessageWithDotStuffedBody)
{
    RunSession(Steps({Login(),
                   {S::Expect("RETR 1"),
                       S::Send("+OK\r\nSubject: s\r\n\r\nfirst\r\n..\r\n..x\r\n...\r\n.x\r\n\r\nlast\r\n.\r\n"),
                       S::Expect("STAT"), S::SendLine("+OK 1 10")},
                   Quit()}),
        [](TIdPOP3& client) {
            client.OpenConnection(-1);
            TIdMessage message;
            EXPECT_TRUE(client.FetchWholeMessage(1, message));
            EXPECT_EQ(message.Subject(), "s");
            const std::vector<std::string> body(message.Body().begin(), message.Body().end());
            // Each line starting with two dots loses one, so "..", "..x" and "..." become ".",
            // ".x" and "..". A line like ".x" stays as it is.
            EXPECT_EQ(body, (std::vector<std::string>{"first", ".", ".x", "..", ".x", "", "last"}));
            EXPECT_EQ(message.PartList().ItemCount(), 0);
            EXPECT_EQ(client.FetchMessageCount(), 1);
        });
}

TEST(POP3Retr, RefusedRetrReturnsFalseAndReadsNothing)
{
    RunSession(Steps({Login(), {S::Expect("RETR 5"), S::SendLine("-ERR no such message"), S::Expect("STAT"),
                                   S::SendLine("+OK 4 400")},
                   Quit()}),
        [](TIdPOP3& client) {
            client.OpenConnection(-1);
            TIdMessage message;
            // A refused RETR returns false instead of raising, and the message stays empty.
            EXPECT_FALSE(client.FetchWholeMessage(5, message));
            EXPECT_EQ(message.HeaderLines().Count(), 0);
            EXPECT_EQ(client.FetchMessageCount(), 4);
        });
}

TEST(POP3Retr, HeaderEndedByTheDotReadsNoBody)
{
    // Were the client to read a body, it would take "+OK 1 10" for a body line
    // and then wait for a "." that never comes.
    RunSession(Steps({Login(),
                   {S::Expect("RETR 1"), S::Send("+OK\r\nSubject: only\r\n.\r\n"), S::Expect("STAT"),
                       S::SendLine("+OK 1 10")},
                   Quit()}),
        [](TIdPOP3& client) {
            client.OpenConnection(-1);
            TIdMessage message;
            EXPECT_TRUE(client.FetchWholeMessage(1, message));
            EXPECT_EQ(message.Subject(), "only");
            EXPECT_EQ(message.Body().Count(), 0);
            EXPECT_EQ(client.FetchMessageCount(), 1);
        });
}

TEST(POP3Retr, AfterTopTheRawHeaderLinesAppearTwice)
{
    RunSession(Steps({Login(),
                   {S::Expect("TOP 1 0"), S::Send("+OK\r\nSubject: twice\r\n\r\n.\r\n"), S::Expect("RETR 1"),
                       S::Send("+OK\r\nSubject: twice\r\n\r\nbody\r\n.\r\n")},
                   Quit()}),
        [](TIdPOP3& client) {
            client.OpenConnection(-1);
            // TOP and then RETR into the same message object: the header lines are appended,
            // giving two copies, and the body comes from the RETR.
            TIdMessage message;
            client.FetchHeaderOnly(1, message);
            client.FetchWholeMessage(1, message);
            EXPECT_EQ(message.HeaderLines().Count(), 2);
            EXPECT_EQ(message.HeaderLines()[0], "Subject: twice");
            EXPECT_EQ(message.HeaderLines()[1], "Subject: twice");
            EXPECT_EQ(message.Body().Count(), 1);
        });
}

// ---------------------------------------------------------------- header blocks past the bounds

// count recipients of about 110 bytes each, To's continuation lines one to a
// recipient, or all of them on the To line.
std::string Recipients(int count, bool folded)
{
    std::string text = "To: ";
    for (int k = 0; k < count; ++k) {
        if (k > 0)
            text += folded ? ",\r\n " : ", ";
        text += "\"Recipient " + std::to_string(k) + " " + std::string(70, 'n') + "\" <r" + std::to_string(k)
            + "@example.org>";
    }
    return text + "\r\n";
}

struct HeaderBoundCase {
    const char* Name;
    std::string Header; // the header block's lines, each ended by CR LF
    // Whether HeaderCut must be set.
    bool Cut;
    std::string Subject;
    // The recipients kept: exactly, or, with AtLeast, at least that many
    // but fewer than sent.
    int Recipients;
    bool AtLeast;
    std::string MessageId;
};

void PrintTo(const HeaderBoundCase& row, std::ostream* out)
{
    *out << row.Name;
}

// 21 × 1024 = 21504 bytes of 'r' on one References line.
const std::string kReferences = "References: " + std::string(21 * 1024, 'r');
// 2 << 20 = 2097152 bytes of 's'.
const std::string kLongSubject(2 << 20, 's');
const int kSentRecipients = 50000;

// The bool picks RETR with a one-line body; otherwise TOP 1 0.
class POP3HeaderBounds : public testing::TestWithParam<std::tuple<HeaderBoundCase, bool>> {};

// A header over a bound is read to its end, so that the session goes on; it
// is kept up to the block bound, and marked as cut where lines were dropped.
TEST_P(POP3HeaderBounds, IsKeptUpToTheBlockBoundAndTheSessionGoesOn)
{
    const auto& [c, retr] = GetParam();
    const std::string command = retr ? "RETR 1" : "TOP 1 0";
    RunSession(Steps({Login(),
                   {S::Expect(command), S::SendLine("+OK"), S::Send(c.Header + "\r\n" + (retr ? "body\r\n" : "") + ".\r\n"),
                       S::Expect("LIST 1"), S::SendLine("+OK 1 99")},
                   Quit()}),
        [&](TIdPOP3& client) {
            client.OpenConnection(-1);
            TIdMessage message;
            EXPECT_TRUE(retr ? client.FetchWholeMessage(1, message) : client.FetchHeaderOnly(1, message));
            EXPECT_EQ(message.HeaderCut(), c.Cut);
            EXPECT_EQ(message.Subject(), c.Subject);
            EXPECT_EQ(message.MessageId(), c.MessageId);
            if (c.AtLeast) {
                EXPECT_GE(message.Recipients().Count(), c.Recipients);
                EXPECT_LT(message.Recipients().Count(), kSentRecipients);
            } else {
                EXPECT_EQ(message.Recipients().Count(), c.Recipients);
            }
            uint64_t kept = 0;
            // Adds 2 per line for its CR LF, so the kept block with its line ends must fit the
            // bound.
            for (const std::string& line : message.HeaderLines())
                kept += line.size() + 2;
            EXPECT_LE(kept, TIdMessageClient::MaxHeaderBlockSize);
            EXPECT_EQ(message.Body().Count(), retr ? 1 : 0);
            // The LIST after the large header is answered in turn, so the whole header was read.
            EXPECT_EQ(client.FetchMessageSize(1), 99);
        });
}

// A single long line, even one of 2 MiB, is kept and does not set HeaderCut. Only a block past its
// bound drops lines: the folded To keeps at least 30000 of the 50000 recipients, and the one-line
// To keeps none.
INSTANTIATE_TEST_SUITE_P(Cases, POP3HeaderBounds,
    testing::Combine(
        testing::Values(
            HeaderBoundCase{"LineOverTheLineBound", "Subject: s\r\n" + kReferences + "\r\nTo: a@b.example\r\n", false,
                "s", 1, false, ""},
            HeaderBoundCase{"TwoMegabyteSubjectLine", "Subject: " + kLongSubject + "\r\nTo: a@b.example\r\n", false,
                kLongSubject, 1, false, ""},
            HeaderBoundCase{"FoldedToOverTheBlockBound",
                "Subject: s\r\nMessage-Id: <m@example.org>\r\n" + Recipients(kSentRecipients, true), true, "s", 30000,
                true, "<m@example.org>"},
            // The To line does not fit: its continuation line goes with it
            // instead of joining the subject, and the field after it fits.
            HeaderBoundCase{"OneLineToOverTheBlockBound",
                "Subject: s\r\n" + Recipients(kSentRecipients, false) + "  c@d.example\r\nMessage-Id: <m@example.org>\r\n",
                true, "s", 0, false, "<m@example.org>"}),
        testing::Bool()),
    [](const auto& test) {
        // For example, "FoldedToOverTheBlockBound_Retr".
        return std::string(std::get<0>(test.param).Name) + (std::get<1>(test.param) ? "_Retr" : "_Top");
    });

// ---------------------------------------------------------------- failures in the middle of a response

struct BrokenResponse {
    const char* Name;
    bool Retr;                        // RETR 1, else TOP 1 0
    std::string Bytes;                // what the server sends before its close (or silence)
    bool ServerCloses;                // the server closes after the bytes; else it stays silent
    std::string Message;
    int HeaderLines;                  // header lines appended before the failure
};

void PrintTo(const BrokenResponse& row, std::ostream* out)
{
    *out << row.Name;
}

class POP3BrokenResponse : public testing::TestWithParam<BrokenResponse> {};

TEST_P(POP3BrokenResponse, EndsTheSessionAndTheNextCommandFailsCleanly)
{
    const BrokenResponse& c = GetParam();
    std::vector<ScriptStep> middle{S::Expect(c.Retr ? "RETR 1" : "TOP 1 0"), S::Send(c.Bytes)};
    if (c.ServerCloses)
        middle.push_back(S::Close());
    else
        middle.push_back(S::ExpectClose());
    ScriptedServer server(Steps({Login(), middle}));
    TIdPOP3 client;
    Configure(client, server);
    // Only the rows where the server stays silent need the 200 ms time-out.
    client.SetReadTimeout(c.ServerCloses ? 0 : 200);
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_EQ(MessageOf<EIdException>([&] {
        if (c.Retr)
            client.FetchWholeMessage(1, message);
        else
            client.FetchHeaderOnly(1, message);
    }),
        c.Message);
    EXPECT_FALSE(client.IsConnected());
    // Header lines read before the failure stay in the message: one in most rows, none when the
    // status line itself failed.
    EXPECT_EQ(message.HeaderLines().Count(), c.HeaderLines);
    // Nothing of the broken response can be taken for this command's reply.
    EXPECT_THROW(client.MarkDeleted(1), EIdNotConnected);
    EXPECT_TRUE(server.Finish());
}

// 16385 bytes, long enough that a status line carrying it fails with "Max line length exceeded.".
const std::string kLongLine(16385, 'x');

// CloseInBody and UnrecognisedStatus send "+OK" inside the response, and it must never pass for a
// reply.
INSTANTIATE_TEST_SUITE_P(Cases, POP3BrokenResponse,
    testing::Values(
        BrokenResponse{"CloseInHeaderBlock", false, "+OK\r\nSubject: a\r\nFrom: b@c", true,
            "Connection Closed Gracefully.", 1},
        BrokenResponse{"CloseInBody", true, "+OK\r\nSubject: a\r\n\r\nline one\r\n+OK\r\n", true,
            "Connection Closed Gracefully.", 1},
        BrokenResponse{"TimeoutInHeader", false, "+OK\r\nSubject: a\r\n", false, "Read Timeout", 1},
        BrokenResponse{"TimeoutInBody", true, "+OK\r\nSubject: a\r\n\r\nbody\r\n", false, "Read Timeout", 1},
        BrokenResponse{"TimeoutOnStatus", true, "", false, "Read Timeout", 0},
        BrokenResponse{"LongStatusLine", false, "+OK " + kLongLine + "\r\n", false, "Max line length exceeded.", 0},
        BrokenResponse{"UnrecognisedStatus", true, "+OKAY\r\nSubject: a\r\n\r\n+OK\r\n.\r\n", false,
            "Unrecognized POP3 Response Header:\n\"Y\r\n\"", 0}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(POP3BrokenResponse, TheNextSessionStartsCleanAfterAReconnect)
{
    ScriptedServer server(Steps({Login(),
        {S::Expect("TOP 1 0"), S::Send("+OK " + kLongLine + "\r\n+OK\r\n.\r\n"), S::ExpectClose(),
            S::Accept()},
        Login("+OK again"), {S::Expect("DELE 1"), S::SendLine("-ERR message 1 is gone")}, Quit()}));
    TIdPOP3 client;
    Configure(client, server);
    client.OpenConnection(-1);
    TIdMessage message;
    EXPECT_THROW(client.FetchHeaderOnly(1, message), EIdReadLnMaxLineLengthExceeded);
    ASSERT_FALSE(client.IsConnected());
    // The new connection reads its own greeting "+OK again", and then the refusal of the DELE.
    client.OpenConnection(-1);
    EXPECT_THROW(client.MarkDeleted(1), EIdProtocolReplyError);
    client.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// ---------------------------------------------------------------- progress

TEST(POP3Progress, WorkIsReportedForHeaderAndBodyOnly)
{
    std::vector<std::string> events;
    RunSession(Steps({Login(), {S::Expect("RETR 1"), S::Send("+OK 20 octets\r\nA: b\r\n\r\nxy\n.\r\n")}, Quit()}),
        [&](TIdPOP3& client) {
            client.OnWorkBegin = [&](TComponent&, TWorkMode mode, int64_t) {
                events.push_back(mode == TWorkMode::wmRead ? "begin" : "begin write");
            };
            client.OnWork = [&](TComponent&, TWorkMode, int64_t count) { events.push_back(std::to_string(count)); };
            client.OnWorkEnd = [&](TComponent&, TWorkMode) { events.push_back("end"); };
            client.OpenConnection(-1);
            TIdMessage message;
            client.FetchWholeMessage(1, message);
        });
    // The status line is not reported. The header phase reports running totals: "A: b\r\n" gives
    // 6, then the blank line brings it to 8. The body phase reports "xy\n", with its lone LF, as
    // 3, then ".\r\n" brings it to 6. No write phase appears.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "6", "8", "end", "begin", "3", "6", "end"}));
}

} // namespace
