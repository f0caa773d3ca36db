// The check, download, deletion and attachment saving against a real POP3
// server: a private Dovecot on 127.0.0.1.
#include "CheckerTestSupport.h"
#include "Corpus.h"
#include "Digest.h"
#include "DovecotServer.h"
#include "Prerequisite.h"
#include "IdPOP3.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Message(const std::string& subject)
{
    return "From: ann@example.org\nTo: bob@example.org\nSubject: " + subject + "\nMessage-Id: <" + subject
        + "@example.org>\n\nBody of " + subject + ".\n";
}

// Each test gets its own Dovecot instance. TearDown runs before the members are destroyed, so open
// sessions end with their QUIT while the server is still running.
class UdmDovecotTest : public testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE(DovecotServer::Available(), DovecotServer::UnavailableReason());
        // The server is started only after the availability requirement, so a machine without
        // Dovecot starts nothing.
        FServer.emplace();
    }
    void TearDown() override { EndOpenSessions(); }

    DovecotServer& Server() { return *FServer; }
    // Each call builds a fresh POP3 client for the account AccountAt gives for the server's port,
    // and returns the count CheckMailbox reports.
    int Check() { return CheckMailbox(CreatePOP3(AccountAt(Server().Port()))); }
    // Collects the subjects of the global header list in listed order as std::string, so whole
    // lists can be compared in one expectation.
    std::vector<std::string> ListedSubjects()
    {
        std::vector<std::string> subjects;
        for (const TMessageHeaderRef& header : MessageHeaders())
            subjects.push_back(header->SubjectText().toStdString());
        return subjects;
    }

    // Declared before FServer, so it is built before the server and destroyed after it.
    TCheckerStateGuard FGuard;
    // Held in an optional so SetUp can start it after the availability check rather than in the
    // fixture's constructor.
    std::optional<DovecotServer> FServer;
};

TEST_F(UdmDovecotTest, EmptyMailboxListsNothing)
{
    EXPECT_EQ(Check(), 0);
    EXPECT_TRUE(MessageHeaders().empty());
}

TEST_F(UdmDovecotTest, ThreeMessagesInServerOrderWithTheirSizes)
{
    // The server keeps the order of AddMessage, and the check lists in that order.
    for (const char* subject : {"one", "two", "three"})
        Server().AddMessage("alice", Message(subject));
    ASSERT_EQ(Check(), 3);
    EXPECT_EQ(ListedSubjects(), (std::vector<std::string>{"one", "two", "three"}));
    // The size cell is compared with what Pop3Size computes for the same text, not with the raw
    // string length.
    EXPECT_EQ(MessageHeaders()[1]->SizeText(), QString::number(Pop3Size(Message("two"))));
    EXPECT_EQ(MessageHeaders()[2]->IdText(), QStringLiteral("<three@example.org>"));
}

TEST_F(UdmDovecotTest, FailingLoginLeavesThePreviousHeaders)
{
    Server().AddMessage("alice", Message("one"));
    ASSERT_EQ(Check(), 1);
    const TMessageHeaderRef previous = MessageHeaders()[0];
    // Same port and user but a wrong password: the login fails and the check throws.
    EXPECT_THROW(CheckMailbox(CreatePOP3(AccountAt(Server().Port(), "alice", "wrong"))), EIdException);
    ASSERT_EQ(MessageHeaders().size(), 1U);
    // Pointer equality: the list still holds the very header object from before, not a copy of it.
    EXPECT_EQ(MessageHeaders()[0], previous);
}

// Runs the test below once for each message of HeaderBoundMessages, placed second among three.
class UdmDovecotHeaderBoundTest : public UdmDovecotTest, public testing::WithParamInterface<THeaderBoundMessage> {};

TEST_P(UdmDovecotHeaderBoundTest, ListsAllThreeAndTheFirstAndThirdAreDeleted)
{
    Server().AddMessage("alice", Message("one"));
    Server().AddMessage("alice", GetParam().Text);
    Server().AddMessage("alice", Message("three"));
    ASSERT_EQ(Check(), 3);
    const std::vector<std::string> subjects = ListedSubjects();
    EXPECT_EQ(subjects[0], "one");
    EXPECT_TRUE(subjects[1].starts_with(GetParam().SubjectStart));
    EXPECT_EQ(subjects[2], "three");
    // The listed header reports a cut exactly when the parameter says it was cut.
    EXPECT_EQ(MessageHeaders()[1]->HeaderCut(), GetParam().Cut);
    EXPECT_TRUE(MessageHeaders()[0]->DeleteOnServer());
    EXPECT_TRUE(MessageHeaders()[2]->DeleteOnServer());
    // Ends the session in which both deletions were marked, so the server removes them before the
    // recheck counts one message.
    EndOpenSessions();
    ASSERT_EQ(Check(), 1);
    EXPECT_TRUE(ListedSubjects()[0].starts_with(GetParam().SubjectStart));
}

// The parameter's Name becomes the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Second, UdmDovecotHeaderBoundTest, testing::ValuesIn(HeaderBoundMessages()),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(UdmDovecotTest, DownloadReconnectsAndReadsTheWholeMessage)
{
    Server().AddMessage("alice", Message("one"));
    Check();
    TMessageHeader& header = *MessageHeaders()[0];
    // The check leaves its connection closed, so the download has to open a new one.
    EXPECT_FALSE(header.Connection()->IsConnected());
    header.Download();
    EXPECT_TRUE(header.Downloaded());
    ASSERT_EQ(header.Message().Body().Count(), 1);
    EXPECT_EQ(header.Message().Body()[0], "Body of one.");
}

TEST_F(UdmDovecotTest, CheckAfterADeletionNoLongerListsIt)
{
    for (const char* subject : {"one", "two", "three"})
        Server().AddMessage("alice", Message(subject));
    Check();
    EXPECT_TRUE(MessageHeaders()[1]->DeleteOnServer());
    // The next check ends the session of the deletion with QUIT first.
    EXPECT_TRUE(MessageHeaders()[1]->Deleted());
    // The next check ends the session of the deletion with QUIT first.
    ASSERT_EQ(Check(), 2);
    EXPECT_EQ(ListedSubjects(), (std::vector<std::string>{"one", "three"}));
}

TEST_F(UdmDovecotTest, EndOpenSessionsCarriesOutTheMarkedDeletions)
{
    for (const char* subject : {"one", "two"})
        Server().AddMessage("alice", Message(subject));
    Check();
    const TMessageHeaderRef first = MessageHeaders()[0];
    first->DeleteOnServer();
    EndOpenSessions();
    EXPECT_FALSE(first->Connection()->IsConnected());
    // The first header stays alive through the local reference after the list is emptied; the
    // recheck builds a new list.
    MessageHeaders().clear();
    ASSERT_EQ(Check(), 1);
    EXPECT_EQ(ListedSubjects(), (std::vector<std::string>{"two"}));
}

TEST_F(UdmDovecotTest, ASecondClientsDeletionBetweenCheckAndDeletionIsNoticed)
{
    for (const char* subject : {"one", "two", "three"})
        Server().AddMessage("alice", Message(subject));
    // The check lists three messages numbered 1 to 3.
    Check();
    {
        // A second, independent client deletes message 2. Closing it ends its session, so the
        // server removes the message, as the final check below confirms.
        TIdPOP3 other;
        other.SetHost("127.0.0.1");
        other.SetPort(Server().Port());
        other.SetUsername("alice");
        other.SetPassword("secret");
        other.OpenConnection(-1);
        other.MarkDeleted(2);
        other.CloseConnection();
    }
    // Message 3 of the check is number 2 now, and number 3 names nothing.
    EXPECT_THROW(MessageHeaders()[2]->DeleteOnServer(), EMailboxChanged);
    // Header 1 ("two") now finds "three" under its number 2, so it too counts as changed.
    EXPECT_THROW(MessageHeaders()[1]->DeleteOnServer(), EMailboxChanged);
    // A download goes through the same comparison and refuses as well.
    EXPECT_THROW(MessageHeaders()[2]->Download(), EMailboxChanged);
    EXPECT_FALSE(MessageHeaders()[2]->Deleted());
    EXPECT_FALSE(MessageHeaders()[2]->Downloaded());
    // Message 1 was not moved by the other deletion, so its deletion goes ahead.
    EXPECT_TRUE(MessageHeaders()[0]->DeleteOnServer());
    ASSERT_EQ(Check(), 1);
    EXPECT_EQ(ListedSubjects(), (std::vector<std::string>{"three"}));
}

// One expected proposal: the corpus file, the index of its part, and the name that should be
// proposed for it.
struct ProposedName {
    const char* File;
    int PartIndex;
    const char* Proposed;
};

// The attachments of the well-formed corpus messages whose names the
// manifest does not give: a message part's name that leads out of the
// folder, and parts without any name.
const ProposedName UnlistedNames[] = {{"062.eml", 6, "filename"}, {"063.eml", 6, "filename"},
    {"157.eml", 1, "attachment"}, {"176.eml", 1, "attachment"},
    {"177.eml", 1, "attachment"}, {"213.eml", 1, "attachment"}, {"288.eml", 4, "attachment"},
    {"306.eml", 2, "attachment"}, {"307.eml", 2, "attachment"}, {"308.eml", 1, "attachment"},
    {"361.eml", 1, "attachment"}, {"361.eml", 2, "attachment"}};

// Trims the Content-Transfer-Encoding value and compares it without regard to case, so " BASE64 "
// counts too.
bool IsBase64(const TIdMessagePart& part)
{
    return SameTextIgnoringCase(Trim(part.ContentTransfer()), "base64");
}

TEST_F(UdmDovecotTest, EveryCorpusMessageDownloadsAndEveryAttachmentSaves)
{
    // Skipped when the corpus folder is absent.
    KV_REQUIRE(Corpus::Exists(KV_CORPUS_DIR), std::string("no corpus at ") + KV_CORPUS_DIR);
    const Corpus corpus(KV_CORPUS_DIR);
    for (const CorpusMessage& message : corpus.Messages())
        Server().AddMessage("alice", corpus.Load(message));
    // Every corpus message must be listed, one header per message.
    ASSERT_EQ(Check(), static_cast<int>(corpus.Messages().size()));

    TTestFolder folder("kv-corpus-save-");
    int saved = 0;
    int compared = 0;
    size_t unlistedMet = 0;
    // The index k pairs each corpus message with its header, because the server keeps the order of
    // addition.
    for (size_t k = 0; k < corpus.Messages().size(); ++k) {
        const CorpusMessage& message = corpus.Messages()[k];
        SCOPED_TRACE(message.File);
        TMessageHeader& header = *MessageHeaders()[k];
        ASSERT_NO_THROW(header.Download());
        ASSERT_TRUE(header.Downloaded());
        // Each attachment line of the view saves its own part, as a click on it does.
        for (const TViewAttachmentLine& line : header.ViewText().AttachmentLines) {
            const auto& attachment = dynamic_cast<const TIdAttachment&>(header.Message().PartList().PartAt(line.PartIndex));
            // The target is named after the message index and the part index, so no two saves
            // share a file.
            const auto target = folder / (std::to_string(k) + "-" + std::to_string(line.PartIndex));
            std::string proposed;
            // The callback stands in for the save dialog: it records the proposed name and answers
            // with the target path.
            header.SaveAttachment(line.PartIndex, [&](const std::string& name) {
                proposed = name;
                return std::optional<std::string>(target.string());
            });
            ++saved;
            // Malformed messages are only required to save; their names and contents are not
            // compared.
            if (!message.WellFormed)
                continue;
            const auto unlisted = std::find_if(std::begin(UnlistedNames), std::end(UnlistedNames),
                [&](const ProposedName& name) { return name.File == message.File && name.PartIndex == line.PartIndex; });
            // A part listed in the table must get exactly the table's name.
            if (unlisted != std::end(UnlistedNames)) {
                EXPECT_EQ(proposed, unlisted->Proposed) << "part " << line.PartIndex;
                ++unlistedMet;
            } else {
                // No other name of these messages holds a folder, control or
                // format character: each is proposed as the parser read it.
                EXPECT_TRUE(std::any_of(message.Leaves.begin(), message.Leaves.end(),
                    [&](const CorpusLeaf& leaf) { return leaf.FileName == proposed; }))
                    << "part " << line.PartIndex << " proposed as \"" << proposed << "\"";
            }
            // Only base64 parts are compared by digest with the corpus leaves; other parts count
            // as saved only.
            if (!IsBase64(attachment))
                continue;
            const std::string bytes = ReadFile(target);
            const std::string digest = Sha256Hex(bytes);
            // The saved bytes must match both the digest and the length of some leaf of the
            // message, in any order of leaves.
            const bool known = std::any_of(message.Leaves.begin(), message.Leaves.end(),
                [&](const CorpusLeaf& leaf) { return leaf.Sha256 == digest && leaf.Length == bytes.size(); });
            EXPECT_TRUE(known) << "attachment " << line.PartIndex << " (" << attachment.PartFileName() << ")";
            ++compared;
        }
    }
    // The count must reach the table's size, which fails when a listed part no longer has an
    // attachment line.
    EXPECT_EQ(unlistedMet, std::size(UnlistedNames));
    EXPECT_GT(saved, 0);
    EXPECT_GT(compared, 0);
    // Records both counts as properties of the test in Google Test's output.
    RecordProperty("attachments_saved", saved);
    RecordProperty("attachments_compared", compared);
}

} // namespace
