/*
 * Exercises ScriptedServer, which plays a list of ScriptStep actions against a client on a
 * loopback port, by driving it with LoopbackClient. Each test builds a script, connects, acts as
 * the client, then calls Finish, whose AssertionResult says whether the script was followed.
 * ReceivedLines, Connections and Transcript are read after Finish. The failure table runs one
 * client behaviour per script with a 200 ms time-out. Each report must name the mismatch and carry
 * the transcript.
 */
#include "LoopbackClient.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using S = ScriptStep;

TEST(ScriptedServerTest, PlaysTheExchangeAndRecordsTheClientsLines)
{
    // The script mixes Send with an explicit CR LF and SendLine, and the client must read both as
    // plain lines.
    ScriptedServer server({S::SendLine("+OK ready"), S::Expect("USER alice"), S::SendLine("+OK"),
        S::Expect("PASS secret"), S::Send("+OK logged in\r\n"), S::Expect("QUIT"), S::ExpectClose()});
    LoopbackClient client(server.Port());
    EXPECT_EQ(client.ReadLine(), "+OK ready");
    EXPECT_EQ(client.Command("USER alice"), "+OK");
    EXPECT_EQ(client.Command("PASS secret"), "+OK logged in");
    client.SendLine("QUIT");
    // The client closes before Finish so the ExpectClose step sees the end of the connection.
    client.Close();
    EXPECT_TRUE(server.Finish());
    // The client's lines are kept in order, without their line ends.
    EXPECT_EQ(server.ReceivedLines(), (std::vector<std::string>{"USER alice", "PASS secret", "QUIT"}));
    EXPECT_EQ(server.Connections(), 1);
}

TEST(ScriptedServerTest, SendsBytesExactlyAndClosesAfterTheScript)
{
    // Dot-stuffed lines, an empty line, a lone dot and a fragment without CR LF must come back
    // byte for byte, so nothing is added or treated as an end.
    const std::string body = "+OK\r\nline\r\n..stuffed\r\n\r\n.\r\npartial";
    ScriptedServer server({S::Send(body)});
    LoopbackClient client(server.Port());
    EXPECT_EQ(client.ReadToEnd(), body);
    EXPECT_TRUE(server.Finish());
}

TEST(ScriptedServerTest, CloseInTheMiddleEndsTheConnection)
{
    // Close cuts the reply mid-header, so ReadToEnd returns only what was sent before it.
    ScriptedServer server({S::SendLine("+OK"), S::Expect("RETR 1"), S::Send("+OK\r\nFrom: a\r\nSubj"), S::Close()});
    LoopbackClient client(server.Port());
    EXPECT_EQ(client.Command("RETR 1"), "+OK");
    EXPECT_EQ(client.ReadToEnd(), "+OK\r\nFrom: a\r\nSubj");
    EXPECT_TRUE(server.Finish());
}

TEST(ScriptedServerTest, AcceptsTheNextConnectionForAReconnect)
{
    // Accept waits for a new connection, so the script's second half runs on a second client and
    // Connections counts 2.
    ScriptedServer server({S::SendLine("+OK first"), S::Expect("QUIT"), S::SendLine("+OK bye"), S::Accept(),
        S::SendLine("+OK second"), S::Expect("STAT"), S::SendLine("+OK 0 0")});
    {
        LoopbackClient first(server.Port());
        EXPECT_EQ(first.ReadLine(), "+OK first");
        first.SendLine("QUIT");
    }
    LoopbackClient second(server.Port());
    EXPECT_EQ(second.ReadLine(), "+OK second");
    EXPECT_EQ(second.Command("STAT"), "+OK 0 0");
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.ReceivedLines(), (std::vector<std::string>{"QUIT", "STAT"}));
}

TEST(ScriptedServerTest, PauseHoldsBackTheNextSend)
{
    // ReadLine must wait across the 50 ms pause and join "+OK " and "later" into one line.
    ScriptedServer server({S::Send("+OK "), S::Pause(50ms), S::Send("later\r\n")});
    LoopbackClient client(server.Port());
    EXPECT_EQ(client.ReadLine(), "+OK later");
    EXPECT_TRUE(server.Finish());
}

TEST(ScriptedServerTest, RecordsLinesSentAfterItsClose)
{
    ScriptedServer server({S::SendLine("+OK"), S::Close()});
    LoopbackClient client(server.Port());
    EXPECT_EQ(client.ReadLine(), "+OK");
    client.SendLine("NOOP");
    // After the server's Close there is nothing more to read.
    EXPECT_EQ(client.ReadToEnd(), "");
    client.Close();
    EXPECT_TRUE(server.Finish());
    // The line sent after the server's Close is still recorded. The transcript is streamed only to
    // explain a failure.
    EXPECT_EQ(server.ReceivedLines(), (std::vector<std::string>{"NOOP"})) << server.Transcript();
}

// Each case: what the client does against the script, and what the failure report must say.
struct FailureCase {
    const char* name;
    std::vector<ScriptStep> script;
    // A plain function pointer, so each lambda in the table must capture nothing.
    void (*client)(LoopbackClient&);
    // A fragment that must appear in Finish's failure message.
    const char* reported;
};

const FailureCase kFailureCases[] = {
    {"wrong line", {S::SendLine("+OK"), S::Expect("USER alice"), S::SendLine("+OK")},
        [](LoopbackClient& c) {
            c.ReadLine();
            // A different user than the script expects, so the report quotes both lines.
            c.SendLine("USER bob");
            // The server gives up and closes instead of answering.
            EXPECT_EQ(c.ReadToEnd(), "");
        },
        "expected \"USER alice\", received \"USER bob\""},
    {"bare line feed", {S::Expect("STAT")}, [](LoopbackClient& c) { c.Send("STAT\n"); }, "not ended by CR LF"},
    {"silent client", {S::SendLine("+OK"), S::Expect("STAT")}, [](LoopbackClient& c) { c.ReadLine(); },
        "no complete line within 200 ms"},
    {"client closes", {S::Expect("STAT")}, [](LoopbackClient& c) { c.Close(); },
        "expected \"STAT\", but the client closed the connection"},
    {"incomplete line", {S::Expect("STAT")},
        [](LoopbackClient& c) {
            // Two bytes without a line end, then a close, leave an incomplete line for the report
            // to quote.
            c.Send("ST");
            c.Close();
        },
        "incomplete line \"ST\""},
    {"client talks instead of closing", {S::ExpectClose()}, [](LoopbackClient& c) { c.SendLine("QUIT"); },
        "expected the client to close the connection, received \"QUIT\""},
    {"no second connection", {S::Accept()}, [](LoopbackClient&) {}, "no connection 2 within 200 ms"},
    {"send after close", {S::Close(), S::SendLine("+OK")}, [](LoopbackClient& c) { c.Close(); },
        "uses a connection after closing it"},
    // The flood stops at the time-out and the close ends the client's read.
    {"flood taken without end", {S::Flood("+OK-more\r\n")}, [](LoopbackClient& c) { EXPECT_NE(c.ReadToEnd(), ""); },
        "without closing the connection"},
};

TEST(ScriptedServerTest, ReportsEveryMismatchWithTheTranscript)
{
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        // The 200 ms time-out is what the silent-client and no-second-connection cases run into,
        // and their reports name it.
        ScriptedServer server(c.script, 200ms);
        LoopbackClient client(server.Port());
        c.client(client);
        const testing::AssertionResult result = server.Finish();
        EXPECT_FALSE(result);
        EXPECT_NE(std::string(result.message()).find(c.reported), std::string::npos) << result.message();
        // Every report must include the transcript from the first connection's accept onward.
        EXPECT_NE(std::string(result.message()).find("-- connection 1 accepted"), std::string::npos);
    }
}

TEST(ScriptedServerTest, NoClientAtAllTimesOut)
{
    // No client connects, so Finish waits the 100 ms and reports connection 1 as missing.
    ScriptedServer server({S::SendLine("+OK")}, 100ms);
    const testing::AssertionResult result = server.Finish();
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("no connection 1 within 100 ms"), std::string::npos);
}

TEST(LoopbackClientTest, AReadIsBoundedAsAWholeThoughDataKeepsComing)
{
    // The flood keeps sending for an hour. The client's 300 ms bound must hold for the whole
    // ReadToEnd, not each read, so it throws.
    ScriptedServer server({S::Flood("+OK-more\r\n")}, 1h);
    LoopbackClient client(server.Port(), 300ms);
    EXPECT_THROW(client.ReadToEnd(), std::runtime_error);
}

TEST(ScriptedServerTest, DestructionStopsAWaitingScript)
{
    // An hour-long time-out: only the destructor can end these waits.
    {
        const ScriptedServer waitingForAClient({S::SendLine("+OK")}, 1h);
        // A nonzero port shows the listening port exists before any client comes.
        EXPECT_NE(waitingForAClient.Port(), 0);
    }
    {
        const ScriptedServer pausing({S::Pause(1h)}, 1h);
        // The script sits in its hour-long pause, so the block can only end if destruction stops
        // it.
        LoopbackClient client(pausing.Port());
    }
}

} // namespace
