// The POP3 client against a real server: a private Dovecot on 127.0.0.1.
#include "Corpus.h"
#include "Digest.h"
#include "DovecotServer.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdPOP3.h"
#include "Pop3Script.h"
#include "../support/Prerequisite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The header lines of a stored message, as a server sends them after TOP.
std::vector<std::string> HeaderLinesOf(const std::string& message)
{
    // Splits on bare LF and drops a trailing CR, so LF and CRLF text give the same lines. It stops
    // at the first empty line, which separates header from body. For "Subject: header only\nX-A:
    // 1\n" the LFs sit at 20 and 27, which yields two lines and ends with at == size == 28,
    // because that message has no blank line.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < message.size()) {
        size_t end = message.find('\n', at);
        // A last line with no LF still counts, running to the end of the text.
        if (end == std::string::npos)
            end = message.size();
        std::string line = message.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Each test builds its own DovecotServer in SetUp, so mailboxes filled in one test are not shared
// with another.
class Pop3DovecotTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Availability is checked before anything is constructed, and the reason string
        // accompanies the requirement.
        KV_REQUIRE(DovecotServer::Available(), DovecotServer::UnavailableReason());
        // The optional lets the server be built only after the availability check has passed.
        FServer.emplace();
    }

    DovecotServer& Server() { return *FServer; }

    // With apop true the client logs in with APOP instead of USER and PASS; the port always comes
    // from this test's server.
    void Configure(TIdPOP3& client, const std::string& user, const std::string& password, bool apop = false)
    {
        client.SetHost("127.0.0.1");
        client.SetPort(Server().Port());
        client.SetUsername(user);
        client.SetPassword(password);
        client.SetAPOP(apop);
    }

    std::optional<DovecotServer> FServer;
};

const std::vector<std::string> kMessages = {
    "From: Ann <ann@example.org>\nTo: bob@example.org\nSubject: first\nMessage-Id: <1@example.org>\n\nHello.\n",
    "From: carl@example.org\nSubject: =?ISO-8859-2?Q?P=F8=EDloha?=\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n\npreamble\n--b1\nContent-Type: text/plain\n\n.dotted\n..two\n"
    "--b1\nContent-Type: application/octet-stream; name=\"a.bin\"\nContent-Transfer-Encoding: base64\n\n"
    "AAECAwQFBgcICQ==\n--b1--\n",
    "Subject: header only\nX-A: 1\n",
};

TEST_F(Pop3DovecotTest, ListReadDeleteAndASecondSessionSeesTheDeletion)
{
    for (const std::string& message : kMessages)
        Server().AddMessage("alice", message);
    {
        TIdPOP3 client;
        Configure(client, "alice", "secret");
        client.OpenConnection(-1);
        // ASSERT, not EXPECT, because the loop below indexes kMessages by n - 1 and needs exactly
        // three messages.
        ASSERT_EQ(client.FetchMessageCount(), 3);
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE("message " + std::to_string(n));
            const std::string& stored = kMessages[static_cast<size_t>(n - 1)];
            EXPECT_EQ(client.FetchMessageSize(n), static_cast<int>(Pop3Size(stored)));
            TIdMessage header;
            EXPECT_TRUE(client.FetchHeaderOnly(n, header));
            // The header parsed from TOP must keep every stored header line in order, compared
            // after the same CR stripping.
            EXPECT_EQ(std::vector<std::string>(header.HeaderLines().begin(), header.HeaderLines().end()),
                HeaderLinesOf(stored));
        }
        TIdMessage first;
        EXPECT_TRUE(client.FetchHeaderOnly(1, first));
        EXPECT_EQ(first.Subject(), "first");
        EXPECT_EQ(first.From().Address(), "ann@example.org");
        EXPECT_EQ(first.MessageId(), "<1@example.org>");

        TIdMessage second;
        EXPECT_TRUE(client.FetchWholeMessage(2, second));
        // The encoded-word is decoded to its ISO-8859-2 bytes as they stand (=F8 becomes \xf8),
        // with no conversion to another charset.
        EXPECT_EQ(second.Subject(), "P\xf8\xedloha");
        EXPECT_EQ(std::vector<std::string>(second.Body().begin(), second.Body().end()),
            std::vector<std::string>{"preamble"});
        ASSERT_EQ(second.PartList().ItemCount(), 2);
        // The server byte-stuffs lines that begin with a dot, and the client must unstuff them so
        // both lines read as stored.
        EXPECT_EQ(std::vector<std::string>(dynamic_cast<TIdText&>(second.PartList().PartAt(0)).TextLines().begin(),
                      dynamic_cast<TIdText&>(second.PartList().PartAt(0)).TextLines().end()),
            (std::vector<std::string>{".dotted", "..two"}));
        auto& attachment = dynamic_cast<TIdAttachment&>(second.PartList().PartAt(1));
        EXPECT_EQ(attachment.PartFileName(), "a.bin");
        TMemoryStream data;
        data.LoadFromFile(attachment.DataFilePath());
        // The base64 part is saved to a file, and its bytes are compared in full, including the
        // NUL bytes.
        EXPECT_EQ(data.Data(), std::string("\0\1\2\3\4\5\6\7\10\11", 10));

        TIdMessage third;
        EXPECT_TRUE(client.FetchWholeMessage(3, third));
        EXPECT_EQ(third.Subject(), "header only");
        EXPECT_EQ(third.Body().Count(), 0);

        // For a number past the count, the whole-message fetch reports false while the header
        // fetch below throws.
        EXPECT_FALSE(client.FetchWholeMessage(4, third));
        EXPECT_THROW(client.FetchHeaderOnly(4, third), EIdProtocolReplyError);
        EXPECT_TRUE(client.MarkDeleted(1));
        // A message already marked in this session is refused a second DELE, and the refusal
        // surfaces as a reply error.
        EXPECT_THROW(client.MarkDeleted(1), EIdProtocolReplyError);
        // Closing ends the session normally, so the deletion of message 1 is committed.
        client.CloseConnection();
    }
    TIdPOP3 client;
    Configure(client, "alice", "secret");
    client.OpenConnection(-1);
    // Only two messages remain, and the server has renumbered them, so message 1 is now the former
    // message 2 from carl.
    EXPECT_EQ(client.FetchMessageCount(), 2);
    TIdMessage header;
    client.FetchHeaderOnly(1, header);
    EXPECT_EQ(header.From().Address(), "carl@example.org");
    // The same client serves a second session after its close.
    client.CloseConnection();
    client.OpenConnection(-1);
    EXPECT_EQ(client.FetchMessageCount(), 2);
    client.CloseConnection();
}

TEST_F(Pop3DovecotTest, ANormalSessionCommitsItsDeletionsAndABrokenOneNone)
{
    for (const std::string& message : kMessages)
        Server().AddMessage("alice", message);
    {
        // Broken part-way after a DELE: the client drops the session without
        // QUIT, so the server removes nothing.
        TIdPOP3 client;
        Configure(client, "alice", "secret");
        client.OpenConnection(-1);
        EXPECT_TRUE(client.MarkDeleted(3));
        // Any progress event now throws, which breaks the next transfer part-way to simulate a
        // user stop.
        client.OnWork = [](TComponent&, TWorkMode, int64_t) { throw EIdException("stopped by the user"); };
        TIdMessage message;
        // The client appends a note to the original message giving how many deletions were left
        // uncommitted.
        EXPECT_EQ(MessageOf<EIdException>([&] { client.FetchHeaderOnly(1, message); }),
            "stopped by the user\r\nThe server was not told to remove the 1 message marked in this session.");
        // After the break the connection is gone with no QUIT sent, so the earlier DELE 3 is
        // discarded.
        EXPECT_FALSE(client.IsConnected());
    }
    {
        // A normal session under a wait hook: QUIT commits the deletions.
        TIdPOP3 client;
        Configure(client, "alice", "secret");
        // An empty wait hook checks that a full session, including its close, still completes when
        // a hook is installed.
        client.SetWaitHook([] {});
        client.OpenConnection(-1);
        ASSERT_EQ(client.FetchMessageCount(), 3);
        EXPECT_TRUE(client.MarkDeleted(1));
        EXPECT_TRUE(client.MarkDeleted(3));
        EXPECT_NO_THROW(client.CloseConnection());
    }
    TIdPOP3 client;
    Configure(client, "alice", "secret");
    client.OpenConnection(-1);
    // Of the three messages, the broken session's DELE 3 was dropped and this session deleted 1
    // and 3, which leaves only carl's message.
    ASSERT_EQ(client.FetchMessageCount(), 1);
    TIdMessage header;
    client.FetchHeaderOnly(1, header);
    EXPECT_EQ(header.From().Address(), "carl@example.org");
    client.CloseConnection();
}

TEST_F(Pop3DovecotTest, ApopLoginAndRefusedLogins)
{
    Server().AddMessage("bob", kMessages[0]);
    {
        TIdPOP3 client;
        // The last argument selects APOP for a login that must succeed.
        Configure(client, "bob", "bobsecret", true);
        client.OpenConnection(-1);
        EXPECT_EQ(client.FetchMessageCount(), 1);
        client.CloseConnection();
    }
    for (const bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER and PASS");
        TIdPOP3 client;
        Configure(client, "bob", "wrong", apop);
        // A wrong password is refused in both login modes; the refusal throws and leaves the
        // client disconnected.
        EXPECT_THROW(client.OpenConnection(-1), EIdProtocolReplyError);
        EXPECT_FALSE(client.IsConnected());
    }
}

// Every corpus message is listed with TOP n 0 and read whole with RETR. The
// only failures allowed are those the decoders document for broken parts;
// after one the client has ended the session, so it logs in again.
TEST_F(Pop3DovecotTest, EveryCorpusMessageIsListedAndRead)
{
    KV_REQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no message corpus at ") + KV_CORPUS_DIR);
    const Corpus corpus(KV_CORPUS_DIR);
    for (const CorpusMessage& message : corpus.Messages())
        Server().AddMessage("bob", corpus.Load(message));
    const std::vector<std::string> documented = {
        "Uneven size in DecodeToStream.", "Unrecognized UUE encoding scheme.", "Unknown Message Part Type."};

    TIdPOP3 client;
    Configure(client, "bob", "bobsecret");
    client.OpenConnection(-1);
    // No message is deleted in this test, so corpus entry i keeps message number i + 1 for the
    // whole session.
    ASSERT_EQ(client.FetchMessageCount(), static_cast<int>(corpus.Messages().size()));
    int checkedAttachments = 0;
    int documentedFailures = 0;
    for (size_t i = 0; i < corpus.Messages().size(); ++i) {
        const CorpusMessage& entry = corpus.Messages()[i];
        SCOPED_TRACE(entry.File);
        const int n = static_cast<int>(i + 1);
        const std::string stored = corpus.Load(entry);
        // A documented decode failure ends the session, so the client logs in again before the
        // next message.
        if (!client.IsConnected())
            client.OpenConnection(-1);

        TIdMessage header;
        // Header fetches must never fail, even for messages whose full decoding may fail.
        ASSERT_NO_THROW(client.FetchHeaderOnly(n, header));
        EXPECT_EQ(std::vector<std::string>(header.HeaderLines().begin(), header.HeaderLines().end()),
            HeaderLinesOf(stored));
        EXPECT_EQ(client.FetchMessageSize(n), static_cast<int>(Pop3Size(stored)));

        TIdMessage whole;
        try {
            EXPECT_TRUE(client.FetchWholeMessage(n, whole));
        } catch (const EIdException& e) {
            // Only the exact messages in the documented list are accepted as failures, and each
            // one must leave the client disconnected.
            EXPECT_NE(std::find(documented.begin(), documented.end(), e.Message()), documented.end()) << e.Message();
            EXPECT_FALSE(client.IsConnected());
            ++documentedFailures;
            RecordProperty("Failed " + entry.File, e.Message());
            continue;
        }
        // Reference digests are compared only for entries marked well formed.
        if (!entry.WellFormed)
            continue;
        for (int p = 0; p < whole.PartList().ItemCount(); ++p) {
            auto* attachment = dynamic_cast<TIdAttachment*>(&whole.PartList().PartAt(p));
            // Only base64 attachments are checked; other parts and other transfer encodings are
            // skipped.
            if (attachment == nullptr || !SameTextIgnoringCase(attachment->ContentTransfer(), "base64"))
                continue;
            TMemoryStream data;
            data.LoadFromFile(attachment->DataFilePath());
            const std::string digest = Sha256Hex(data.Data());
            // A saved attachment passes if any reference leaf matches both its SHA-256 and its
            // length, whatever the part order.
            const bool known = std::any_of(entry.Leaves.begin(), entry.Leaves.end(), [&](const CorpusLeaf& leaf) {
                return leaf.Sha256 == digest && leaf.Length == data.Data().size();
            });
            EXPECT_TRUE(known) << "attachment " << p << " (" << attachment->PartFileName() << ") of "
                               << data.Data().size() << " bytes matches no reference part";
            ++checkedAttachments;
        }
    }
    client.CloseConnection();
    RecordProperty("CheckedAttachments", checkedAttachments);
    RecordProperty("DocumentedFailures", documentedFailures);
    // At least one attachment must have been compared, so an empty or unusable corpus cannot pass
    // unnoticed.
    EXPECT_GT(checkedAttachments, 0);
}

} // namespace
