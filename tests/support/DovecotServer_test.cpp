/*
 * Checks that the private Dovecot server serves what AddMessage stores, framed as ServeAsPop3 and
 * ServeHeaderAsPop3 expect, logs users in by USER/PASS and APOP, refuses wrong passwords, and that
 * two instances stay apart and leave nothing behind. The fixture skips through KV_REQUIRE unless
 * the server can run here, then starts one server per test in SetUp. LoopbackClient speaks raw
 * POP3 lines to it. ExpectServedAsFramed compares the STAT, LIST, TOP and RETR replies with the
 * sizes Pop3Size gives and the framing of the serve functions.
 */
#include "Corpus.h"
#include "Digest.h"
#include "DovecotServer.h"
#include "LoopbackClient.h"
#include "Prerequisite.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <optional>

namespace {

bool StartsWith(const std::string& text, std::string_view prefix)
{
    // The comparison is zero only when the first prefix.size() characters equal the prefix; a
    // shorter text compares as shorter and fails, so "+O" does not start with "+OK".
    return text.compare(0, prefix.size(), prefix) == 0;
}

class DovecotServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE(DovecotServer::Available(), DovecotServer::UnavailableReason());
        // The server is held in an optional so that it is built only after KV_REQUIRE passed, and
        // on the test's own thread, which the constructor needs.
        FServer.emplace();
    }

    DovecotServer& Server() { return *FServer; }

    // A connection logged in with USER and PASS.
    LoopbackClient LoggedIn(const std::string& user, const std::string& password)
    {
        LoopbackClient client(Server().Port());
        // The greeting must be read first, or the next ReadLine would return it instead of the
        // reply to USER.
        EXPECT_TRUE(StartsWith(client.ReadLine(), "+OK"));
        EXPECT_TRUE(StartsWith(client.Command("USER " + user), "+OK"));
        const std::string reply = client.Command("PASS " + password);
        // The server's log goes with a refused PASS, to show why it refused.
        EXPECT_TRUE(StartsWith(reply, "+OK")) << reply << "\n" << Server().Log();
        return client;
    }

    // Each message must come back as ServeAsPop3 frames it, with the size Pop3Size gives.
    void ExpectServedAsFramed(LoopbackClient& client, const std::vector<std::string>& messages)
    {
        // STAT answers with the count and the sum of the sizes: messages of 20 and 35 bytes give
        // "+OK 2 55".
        std::size_t total = 0;
        for (const std::string& message : messages)
            total += Pop3Size(message);
        EXPECT_EQ(client.Command("STAT"), "+OK " + std::to_string(messages.size()) + " " + std::to_string(total));
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i + 1));
            const std::string n = std::to_string(i + 1);
            EXPECT_EQ(client.Command("LIST " + n), "+OK " + n + " " + std::to_string(Pop3Size(messages[i])));
            // TOP n 0 asks for the header block and no body lines; Command reads the status line,
            // ReadMultiline the block after it.
            EXPECT_TRUE(StartsWith(client.Command("TOP " + n + " 0"), "+OK"));
            EXPECT_EQ(client.ReadMultiline(), ServeHeaderAsPop3(messages[i]));
            EXPECT_TRUE(StartsWith(client.Command("RETR " + n), "+OK"));
            EXPECT_EQ(client.ReadMultiline(), ServeAsPop3(messages[i]));
        }
    }

    std::optional<DovecotServer> FServer;
};

TEST_F(DovecotServerTest, SessionSeesTheDeletionsOfTheSessionBefore)
{
    KV_REQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no message corpus at ") + KV_CORPUS_DIR);
    const Corpus corpus(KV_CORPUS_DIR);
    std::vector<std::string> messages;
    for (const char* file : {"007.eml", "023.eml", "027.eml"}) {
        messages.push_back(corpus.Load(corpus.Find(file)));
        // AddMessage numbers each user's messages from 1 in the order added, so the one just
        // pushed is expected as messages.size().
        EXPECT_EQ(Server().AddMessage("alice", messages.back()), static_cast<int>(messages.size()));
    }

    {
        LoopbackClient client = LoggedIn("alice", "secret");
        ExpectServedAsFramed(client, messages);
        EXPECT_TRUE(StartsWith(client.Command("LIST"), "+OK"));
        std::string listing;
        for (std::size_t i = 0; i < messages.size(); ++i)
            listing += std::to_string(i + 1) + " " + std::to_string(Pop3Size(messages[i])) + "\r\n";
        EXPECT_EQ(client.ReadMultiline(), listing + ".\r\n");
        // Within the session the deleted message is refused at once, and QUIT must end with the
        // server closing the connection with nothing more sent.
        EXPECT_TRUE(StartsWith(client.Command("DELE 1"), "+OK"));
        EXPECT_TRUE(StartsWith(client.Command("RETR 1"), "-ERR"));
        EXPECT_TRUE(StartsWith(client.Command("QUIT"), "+OK"));
        EXPECT_EQ(client.ReadToEnd(), "");
    }

    LoopbackClient client = LoggedIn("alice", "secret");
    // In the next session message 1 is gone and the others move up to numbers 1 and 2, so the
    // shorter list must match.
    messages.erase(messages.begin());
    ExpectServedAsFramed(client, messages);
    EXPECT_TRUE(StartsWith(client.Command("QUIT"), "+OK"));
}

TEST_F(DovecotServerTest, ServesMessagesOfEveryShapeAsFramed)
{
    // Shapes: dot lines that need stuffing, a header line starting with a dot, no last line end,
    // header only, CR LF stored (kept as LF), an empty body and trailing blank lines.
    const std::vector<std::string> messages = {
        "Subject: a\n\nbody\n",
        "Subject: dots\n\n.\n..x\n.y\n. \n",
        "Subject: x\n.X: dotted header\n\nb\n",
        "Subject: no last line end\n\nbody",
        "Subject: header only\nX: y\n",
        "Subject: header only, no line end",
        "Subject: stored with CR LF\r\n\r\nbody\r\n",
        "Subject: empty body\n\n",
        "Subject: blank lines\n\n\n\nend\n\n",
    };
    for (const std::string& message : messages)
        Server().AddMessage("bob", message);
    LoopbackClient client = LoggedIn("bob", "bobsecret");
    ExpectServedAsFramed(client, messages);
}

// Dovecot starts its dot-stuffing after the message's first line, so a first
// line that begins with "." comes unstuffed. No corpus message begins so.
TEST_F(DovecotServerTest, LeavesADotInTheFirstLineUnstuffed)
{
    // The body line ".b" comes stuffed as "..b", while the first line keeps its single dot.
    Server().AddMessage("alice", ".X: dotted first line\n\n.b\n");
    LoopbackClient client = LoggedIn("alice", "secret");
    EXPECT_TRUE(StartsWith(client.Command("RETR 1"), "+OK"));
    EXPECT_EQ(client.ReadMultiline(), ".X: dotted first line\r\n\r\n..b\r\n.\r\n");
}

TEST_F(DovecotServerTest, ServesEveryCorpusMessageAsFramed)
{
    KV_REQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no message corpus at ") + KV_CORPUS_DIR);
    const Corpus corpus(KV_CORPUS_DIR);
    std::vector<std::string> messages;
    for (const CorpusMessage& message : corpus.Messages()) {
        messages.push_back(corpus.Load(message));
        Server().AddMessage("bob", messages.back());
    }
    LoopbackClient client = LoggedIn("bob", "bobsecret");
    ExpectServedAsFramed(client, messages);
    EXPECT_TRUE(StartsWith(client.Command("QUIT"), "+OK"));
}

TEST_F(DovecotServerTest, ApopLoginWithTheGreetingsTimestamp)
{
    for (const auto& [user, password] : {std::pair<std::string, std::string>{"alice", "secret"}, {"bob", "bobsecret"}}) {
        SCOPED_TRACE(user);
        // Each user gets a connection of their own, as each greeting carries its own timestamp.
        LoopbackClient client(Server().Port());
        const std::string greeting = client.ReadLine();
        const std::size_t open = greeting.find('<');
        const std::size_t close = greeting.find('>', open);
        ASSERT_TRUE(StartsWith(greeting, "+OK"));
        ASSERT_NE(open, std::string::npos) << greeting;
        ASSERT_NE(close, std::string::npos) << greeting;
        // The timestamp runs from '<' through '>', both included, as the digest takes it. A
        // missing '<' gives npos, find from npos gives npos too, and the assertions above report
        // either case.
        const std::string timestamp = greeting.substr(open, close - open + 1);
        EXPECT_TRUE(StartsWith(client.Command("APOP " + user + " " + Md5Hex(timestamp + password)), "+OK"));
        // Nothing was added for either user, so both mailboxes are empty.
        EXPECT_EQ(client.Command("STAT"), "+OK 0 0");
    }
}

TEST_F(DovecotServerTest, RefusesAWrongPasswordAndStillServesTheRightOne)
{
    {
        LoopbackClient client(Server().Port());
        client.ReadLine();
        EXPECT_TRUE(StartsWith(client.Command("USER alice"), "+OK"));
        EXPECT_TRUE(StartsWith(client.Command("PASS wrong"), "-ERR"));
        // A timestamp not taken from the greeting must not log in either.
        EXPECT_TRUE(StartsWith(client.Command("APOP alice " + Md5Hex("<x>secret")), "-ERR"));
    }
    // The refusals on the first connection must not keep a fresh connection from logging in.
    LoopbackClient client = LoggedIn("alice", "secret");
    EXPECT_EQ(client.Command("STAT"), "+OK 0 0");
}

TEST(DovecotServerLifeTest, TwoInstancesRunApartAndStopCompletely)
{
    KV_REQUIRE(DovecotServer::Available(), DovecotServer::UnavailableReason());
    std::filesystem::path firstState;
    pid_t firstMaster = 0;
    uint16_t firstPort = 0;
    {
        DovecotServer first;
        DovecotServer second;
        EXPECT_NE(first.Port(), second.Port());
        first.AddMessage("alice", "Subject: one\n\nx\n");
        // Only "alice" and "bob" exist, so delivering to another user raises.
        EXPECT_THROW(first.AddMessage("carol", "Subject: x\n\n"), std::invalid_argument);
        firstState = first.StateDir();
        firstPort = first.Port();
        // The master's process id is kept to check after the destructor that the process is gone.
        std::ifstream(first.StateDir() / "run" / "master.pid") >> firstMaster;
        ASSERT_GT(firstMaster, 0);

        for (DovecotServer* server : {&first, &second}) {
            LoopbackClient client(server->Port());
            client.ReadLine();
            client.Command("USER alice");
            client.Command("PASS secret");
            // "Subject: one\n\nx\n" is 16 bytes stored; its three lines each gain a CR when
            // served, giving 19.
            EXPECT_EQ(client.Command("STAT"), server == &first ? "+OK 1 19" : "+OK 0 0");
        }
        // The state folder must be readable and searchable by everyone and writable only by its
        // owner; the mask drops the special bits.
        EXPECT_EQ(std::filesystem::status(first.StateDir()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
                | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    }
    // After the destructor: the state folder is removed, signal 0 finds no master process, and
    // nothing accepts a connection on the port.
    EXPECT_FALSE(std::filesystem::exists(firstState));
    EXPECT_NE(::kill(firstMaster, 0), 0);
    EXPECT_THROW(LoopbackClient{firstPort}, std::system_error);
}

} // namespace
