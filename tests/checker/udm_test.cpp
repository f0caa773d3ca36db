// The check, download, deletion and attachment saving against a scripted
// POP3 peer, and the small routines of the unit.
#include "BlockMemory.h"
#include "CheckerTestSupport.h"
#include "FormatCharacters.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdTCPExceptions.h"
#include "TestFolder.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Has two recipients and a Date, so the date, sender and recipient cells all get values; CRLF
// endings as a POP3 server sends them.
const std::string kFirst = "From: Ann <ann@example.org>\r\nTo: bob@example.org, Carl <carl@example.org>\r\n"
                           "Subject: first\r\nMessage-Id: <1@example.org>\r\n"
                           "Date: Tue, 15 Dec 2026 10:20:30 +0000\r\n\r\nHello.\r\n";
// Has no Date header and a single sender.
const std::string kSecond = "From: dan@example.org\r\nSubject: second\r\n\r\nBody two.\r\n";
// A multipart message whose second part is named "../../x y.txt" and holds "QUJD", which base64
// decodes to "ABC".
const std::string kWithAttachment =
    "From: eve@example.org\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nSee files.\r\n"
    "--b1\r\nContent-Type: application/octet-stream; name=\"../../x y.txt\"\r\nContent-Transfer-Encoding: base64\r\n"
    "\r\nQUJD\r\n--b1--\r\n";

// Concatenates count copies of text; a count of zero or less gives an empty string.
std::string Repeated(const std::string& text, int count)
{
    std::string result;
    for (int k = 0; k < count; ++k)
        result += text;
    return result;
}

class UdmTest : public testing::Test {
protected:
    TCheckerStateGuard FGuard;
};

TEST_F(UdmTest, EmptyMailboxListsNothingAndStillQuits)
{
    // Even an empty mailbox ends with QUIT; Finish checks that every scripted step took place.
    ScriptedServer server(Steps({Login(), {S::Expect("STAT"), S::SendLine("+OK 0 0")}, Quit()}));
    EXPECT_EQ(CheckMailbox(CreatePOP3(AccountAt(server.Port()))), 0);
    EXPECT_TRUE(MessageHeaders().empty());
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, CheckListsEveryMessageWithTheValuesOfItsTopAndList)
{
    // The From line holds raw UTF-8 bytes, the To value is folded over two lines and uses an
    // encoded word, and the Subject is an ISO-8859-1 encoded word.
    const std::string encoded = "From: Zo\xc3\xab <zoe@example.org>\r\nTo: =?UTF-8?Q?Zo=C3=AB?= <zoe@example.org>,\r\n"
                                " bob@example.org\r\nSubject: =?ISO-8859-1?Q?caf=E9?=\r\n\r\nx\r\n";
    ScriptedServer server(CheckScript({kFirst, encoded}));
    const auto client = CreatePOP3(AccountAt(server.Port()));
    ASSERT_EQ(CheckMailbox(client), 2);
    ASSERT_EQ(MessageHeaders().size(), 2U);
    const TMessageHeader& first = *MessageHeaders()[0];
    EXPECT_EQ(first.Number(), 1);
    EXPECT_EQ(first.Connection(), client);
    EXPECT_FALSE(first.Downloaded());
    EXPECT_FALSE(first.Deleted());
    // main sets the time zone to UTC, so the local time of the date equals the time written in the
    // header.
    EXPECT_EQ(first.Cells().Date, EncodeDate(2026, 12, 15) + EncodeTime(10, 20, 30, 0));
    EXPECT_EQ(first.Cells().Size, static_cast<int64_t>(Pop3Size(kFirst)));
    EXPECT_EQ(first.Cells().Sender, "ann@example.org");
    EXPECT_EQ(first.Cells().Id, "<1@example.org>");
    // The row keeps the To and Subject values as TOP gave them, for its
    // cells and its sort alike, not as the message decoded them.
    const TMessageHeader& second = *MessageHeaders()[1];
    EXPECT_EQ(second.Number(), 2);
    EXPECT_EQ(second.Cells().Recipients, "=?UTF-8?Q?Zo=C3=AB?= <zoe@example.org>, bob@example.org");
    EXPECT_EQ(second.Cells().Subject, "=?ISO-8859-1?Q?caf=E9?=");
    // Only the shown text decodes the encoded word: ISO-8859-1 byte E9 becomes "é".
    EXPECT_EQ(second.SubjectText(), QStringLiteral("café"));
    // A message without a Date header gets a date cell of 0.
    EXPECT_EQ(second.Cells().Date, 0);
    // The check closes its connection when it has listed everything.
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, ListedHeadersKeepTheirValuesInTheirChecksMemoryAndMakeTheirMessageAsTopReadIt)
{
    ScriptedServer server(CheckScript({kFirst, kWithAttachment}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    ASSERT_TRUE(server.Finish());
    ASSERT_EQ(MessageHeaders().size(), 2U);
    TMessageHeader& header = *MessageHeaders()[1];
    const THeaderCells& cells = header.Cells();
    for (const std::pmr::string* text : {&cells.Sender, &cells.Recipients, &cells.Subject, &cells.Id})
        EXPECT_NE(dynamic_cast<TBlockMemory*>(text->get_allocator().resource()), nullptr);

    TIdMessage& message = header.Message();
    TIdMessage listed;
    // Cuts the text just after the last header's CRLF: the index of "\r\n\r\n" plus two keeps that
    // CRLF and drops the blank line.
    const std::string block = kWithAttachment.substr(0, kWithAttachment.find("\r\n\r\n") + 2);
    listed.HeaderLines().SetText(block);
    listed.ApplyHeaderLines();
    // The header lines of the listed message equal those parsed from the same block directly.
    EXPECT_TRUE(std::ranges::equal(message.HeaderLines(), listed.HeaderLines()));
    EXPECT_EQ(message.Subject(), "files");
    EXPECT_EQ(message.From().Address(), "eve@example.org");
    EXPECT_EQ(message.ContentType(), listed.ContentType());
    // The message's boundary is quoted as "b1", yet the stack reports it as "B1".
    EXPECT_EQ(message.BoundaryStack().Top(), "B1");
    // The message's Tag holds the size LIST reported for it.
    EXPECT_EQ(message.Tag(), static_cast<int64_t>(Pop3Size(kWithAttachment)));
    // Before any download the view text is exactly the header block TOP gave.
    EXPECT_EQ(header.ViewText().Text, block);
    // Message() returns the same object on every call.
    EXPECT_EQ(&header.Message(), &message);
}

TEST_F(UdmTest, FailingLoginLeavesThePreviousHeaders)
{
    ScriptedServer first(CheckScript({kFirst}));
    CheckMailbox(CreatePOP3(AccountAt(first.Port())));
    ASSERT_TRUE(first.Finish());
    const TMessageHeaderRef previous = MessageHeaders().at(0);

    // Refuses the password, then expects the client to send QUIT all the same before it closes.
    ScriptedServer refusing({S::SendLine("+OK ready"), S::Expect("USER alice"), S::SendLine("+OK"),
        S::Expect("PASS secret"), S::SendLine("-ERR wrong password"), S::Expect("QUIT"), S::SendLine("+OK"),
        S::ExpectClose()});
    // The exception's message is the server's text after "-ERR", CRLF included.
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { CheckMailbox(CreatePOP3(AccountAt(refusing.Port()))); }),
        "wrong password\r\n");
    ASSERT_EQ(MessageHeaders().size(), 1U);
    EXPECT_EQ(MessageHeaders()[0], previous);
    EXPECT_TRUE(refusing.Finish());
}

TEST_F(UdmTest, ASecondCheckDropsThePreviousHeadersBeforeItListsAgain)
{
    ScriptedServer first(CheckScript({kFirst, kSecond}));
    CheckMailbox(CreatePOP3(AccountAt(first.Port())));
    ASSERT_TRUE(first.Finish());
    // A weak pointer, so the test can see when nothing else holds the old header any more.
    const std::weak_ptr<TMessageHeader> previous = MessageHeaders().at(1);

    // The first header of the second check comes late, so that events run
    // while the check waits for it, after the list was emptied.
    ScriptedServer second(Steps({Login(),
        {S::Expect("STAT"), S::SendLine("+OK 1 100"), S::Expect("TOP 1 0"), S::Pause(300ms), S::SendLine("+OK"),
            S::Send(ServeHeaderAsPop3(kSecond)), S::Expect("LIST 1"), S::SendLine("+OK 1 100")},
        Quit()}));
    // Filled in from the timer during the second check's wait.
    std::optional<bool> goneWhileWaiting;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only the first tick that sees the list empty records anything, namely whether the old
        // header had already been freed by then.
        if (!goneWhileWaiting && MessageHeaders().empty())
            goneWhileWaiting = previous.expired();
    });
    timer.start(10);
    ASSERT_EQ(CheckMailbox(CreatePOP3(AccountAt(second.Port()))), 1);
    // A value shows the timer ran while the check was waiting, after the list had been emptied.
    ASSERT_TRUE(goneWhileWaiting.has_value());
    EXPECT_TRUE(*goneWhileWaiting);
    EXPECT_TRUE(second.Finish());
}

TEST_F(UdmTest, FailingStatEmptiesTheHeadersAndQuits)
{
    ScriptedServer first(CheckScript({kFirst}));
    CheckMailbox(CreatePOP3(AccountAt(first.Port())));
    ASSERT_TRUE(first.Finish());

    ScriptedServer server(Steps({Login(), {S::Expect("STAT"), S::SendLine("-ERR mailbox locked")}, Quit()}));
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { CheckMailbox(CreatePOP3(AccountAt(server.Port()))); }),
        "mailbox locked\r\n");
    // Unlike a failed login, a refused STAT leaves the list empty, and QUIT still follows.
    EXPECT_TRUE(MessageHeaders().empty());
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, RefusedQuitAfterACompleteListingKeepsTheListing)
{
    // The check marks nothing, so the refusal loses nothing of it.
    ScriptedServer server(CheckScript(
        {kFirst, kSecond}, {S::Expect("QUIT"), S::SendLine("-ERR cannot update the mailbox"), S::ExpectClose()}));
    const auto client = CreatePOP3(AccountAt(server.Port()));
    // The check still returns its count, and the refusal does not throw.
    EXPECT_EQ(CheckMailbox(client), 2);
    ASSERT_EQ(MessageHeaders().size(), 2U);
    EXPECT_EQ(MessageHeaders()[1]->SubjectText(), QStringLiteral("second"));
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, ListWithoutANumberGivesMinusOne)
{
    // LIST answers "+OK" without the number and size.
    ScriptedServer server(Steps({Login(),
        {S::Expect("STAT"), S::SendLine("+OK 1 10"), S::Expect("TOP 1 0"), S::SendLine("+OK"),
            S::Send(ServeHeaderAsPop3(kSecond)), S::Expect("LIST 1"), S::SendLine("+OK")},
        Quit()}));
    ASSERT_EQ(CheckMailbox(CreatePOP3(AccountAt(server.Port()))), 1);
    // A missing size is stored as -1 and shown as "-1".
    EXPECT_EQ(MessageHeaders()[0]->Message().Tag(), -1);
    EXPECT_EQ(MessageHeaders()[0]->SizeText(), QStringLiteral("-1"));
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, FailingTopKeepsTheMessagesBeforeIt)
{
    // Message 1 is listed in full, then TOP of message 2 is refused.
    ScriptedServer server(Steps({Login(), {S::Expect("STAT"), S::SendLine("+OK 2 100")}, Listing(1, kFirst),
        {S::Expect("TOP 2 0"), S::SendLine("-ERR no such message")}, Quit()}));
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { CheckMailbox(CreatePOP3(AccountAt(server.Port()))); }),
        "no such message\r\n");
    // The header listed before the failure stays in the list.
    ASSERT_EQ(MessageHeaders().size(), 1U);
    EXPECT_EQ(MessageHeaders()[0]->SubjectText(), QStringLiteral("first"));
    EXPECT_TRUE(server.Finish());
}

class HeaderBoundMailboxTest : public UdmTest, public testing::WithParamInterface<THeaderBoundMessage> {};

// The message past a bound is listed like the others, its header marked as
// cut where it was, and the others are listed and deleted after it.
TEST_P(HeaderBoundMailboxTest, ListsAllThreeAndTheFirstAndThirdAreDeleted)
{
    const THeaderBoundMessage& big = GetParam();
    // One check of three messages, then one later session that compares and deletes message 1 and
    // then message 3, ending with a single QUIT.
    ScriptedServer server(Steps({CheckScript({kFirst, big.Text, kSecond}),
        LaterSession(1, kFirst, {S::Expect("DELE 1"), S::SendLine("+OK")}), Recheck(3, kSecond),
        {S::Expect("DELE 3"), S::SendLine("+OK")}, Quit()}));
    ASSERT_EQ(CheckMailbox(CreatePOP3(AccountAt(server.Port()))), 3);
    ASSERT_EQ(MessageHeaders().size(), 3U);
    EXPECT_EQ(MessageHeaders()[0]->SubjectText(), QStringLiteral("first"));
    EXPECT_EQ(MessageHeaders()[2]->SubjectText(), QStringLiteral("second"));
    TMessageHeader& listed = *MessageHeaders()[1];
    EXPECT_TRUE(listed.SubjectText().startsWith(QString::fromStdString(big.SubjectStart)));
    // The size cell gives the whole message's size even when its header was cut.
    EXPECT_EQ(listed.SizeText(), QString::number(Pop3Size(big.Text)));
    EXPECT_EQ(listed.HeaderCut(), big.Cut);
    const TViewText view = listed.ViewText();
    EXPECT_EQ(view.Text.starts_with(ViewHeaderCutNote), big.Cut);
    EXPECT_EQ(view.TitleLines, big.Cut ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_TRUE(MessageHeaders()[0]->DeleteOnServer());
    EXPECT_TRUE(MessageHeaders()[2]->DeleteOnServer());
    // Ends the later session, so the script's final QUIT is reached.
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

INSTANTIATE_TEST_SUITE_P(Second, HeaderBoundMailboxTest, testing::ValuesIn(HeaderBoundMessages()),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(UdmTest, DownloadReconnectsWithoutStatAndChecksTheMessageFirst)
{
    // A check, then a later session in which the download compares message 1 and then retrieves
    // it.
    ScriptedServer server(Steps({CheckScript({kFirst}), LaterSession(1, kFirst, Retrieval(1, kFirst)), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    header.Download();
    EXPECT_TRUE(header.Downloaded());
    // The download leaves its session open; only EndOpenSessions closes it.
    EXPECT_TRUE(header.Connection()->IsConnected());
    EXPECT_EQ(header.Message().Body().Count(), 1);
    EndOpenSessions();
    EXPECT_FALSE(header.Connection()->IsConnected());
    ASSERT_TRUE(server.Finish());
    const auto& lines = server.ReceivedLines();
    // STAT is sent only by the check; the later session goes without it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "STAT"), 1);
}

TEST_F(UdmTest, ViewTextIsTheListedBlockUntilTheDownloadAndThenHasItTwice)
{
    const std::string message = "Subject: files\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                                "--b1\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                                "--b1\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b1--\r\n";
    ScriptedServer server(Steps({CheckScript({message}), LaterSession(1, message, Retrieval(1, message)), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    const std::string headerBlock =
        "Subject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n";
    // Before the download the view is the header block alone, with no title or attachment lines.
    EXPECT_EQ(header.ViewText(), (TViewText{headerBlock, {}, {}}));
    header.Download();
    // The sections of the downloaded message, its headers the block of TOP
    // followed by that of RETR.
    const TViewText view = header.ViewText();
    // Three section titles after the download.
    EXPECT_EQ(view.TitleLines.size(), 3U);
    // The attachment part gets one attachment line in the view.
    EXPECT_EQ(view.AttachmentLines, (std::vector<TViewAttachmentLine>{{3, 1}}));
    // The header section ends with the header block twice: once as TOP gave it, once as RETR gave
    // it.
    EXPECT_TRUE(view.Text.ends_with("---Záhlaví zprávy------------------------\r\n" + headerBlock + headerBlock));
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, RefusedRetrRaisesTheServersTextAndLeavesTheHeaderAsItWas)
{
    ScriptedServer server(Steps({CheckScript({kFirst}),
        LaterSession(1, kFirst, {S::Expect("RETR 1"), S::SendLine("-ERR message is locked")}), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    // Kept so that the view after the refused download can be compared with it.
    const TViewText before = header.ViewText();
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { header.Download(); }), "message is locked\r\n");
    EXPECT_FALSE(header.Downloaded());
    // The refusal leaves the view exactly as it was listed.
    EXPECT_EQ(header.ViewText(), before);
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, DownloadAfterOneThatFailedHalfWayHoldsTheMessageOnce)
{
    const std::string served = ServeAsPop3(kWithAttachment);
    // Cuts the served message just before the attachment's boundary line, so only the text part
    // arrives before the server closes.
    const std::string half = served.substr(0, served.find("--b1\r\nContent-Type: application"));
    ScriptedServer server(Steps({CheckScript({kWithAttachment}),
        LaterSession(1, kWithAttachment, {S::Expect("RETR 1"), S::SendLine("+OK"), S::Send(half), S::Close()}),
        LaterSession(1, kWithAttachment, Retrieval(1, kWithAttachment)), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    const TViewText listed = header.ViewText();
    // The closed connection surfaces as EIdConnClosedGracefully.
    EXPECT_THROW(header.Download(), EIdConnClosedGracefully);
    EXPECT_FALSE(header.Downloaded());
    // Back as listed: the view shows nothing of the half that was read.
    EXPECT_EQ(header.ViewText(), listed);
    header.Download();
    const std::string text = header.ViewText().Text;
    // Counts occurrences of part in the view text, overlapping ones included, by searching again
    // from one past each match.
    const auto count = [&text](const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    // The text part from the first, broken download is not kept beside the second copy.
    EXPECT_EQ(count("See files."), 1U);
    // Once as listed, once as downloaded.
    EXPECT_EQ(count("Subject: files\r\n"), 2U);
    // Two parts, as in one full reading of the message.
    EXPECT_EQ(header.Message().PartList().ItemCount(), 2);
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, RefusedDeleRaisesTheServersText)
{
    ScriptedServer server(Steps({CheckScript({kFirst}),
        LaterSession(1, kFirst, {S::Expect("DELE 1"), S::SendLine("-ERR permission denied")}), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    // The header's deletion throws with the server's text after "-ERR".
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { header.DeleteOnServer(); }), "permission denied\r\n");
    // A refused DELE leaves the header unmarked.
    EXPECT_FALSE(header.Deleted());
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, DeletionAfterADownloadComparesWithTheListedHeaderNotTheDownloadedOne)
{
    // The downloaded header has a line the listed one lacks; the later TOP
    // gives the listed header again, so the message is still the same.
    const std::string downloaded = "X-Seen: yes\r\n" + kFirst;
    // The deletion's own comparison: LIST gives the listed size, TOP the listed header, and only
    // then is DELE sent.
    std::vector<ScriptStep> deletion{S::Expect("LIST 1"), S::SendLine("+OK 1 " + std::to_string(Pop3Size(kFirst))),
        S::Expect("TOP 1 0"), S::SendLine("+OK"), S::Send(ServeHeaderAsPop3(kFirst)), S::Expect("DELE 1"),
        S::SendLine("+OK")};
    ScriptedServer server(
        Steps({CheckScript({kFirst}), LaterSession(1, kFirst, Retrieval(1, downloaded)), deletion, Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    header.Download();
    ASSERT_TRUE(header.Downloaded());
    // The extra line shows the message now holds the downloaded header.
    ASSERT_GE(header.Message().HeaderLines().IndexOf("X-Seen: yes"), 0);
    EXPECT_TRUE(header.DeleteOnServer());
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, DownloadStopsAtTwiceTheListedSizeAndAMebibyte)
{
    const std::string listed = "Subject: small\r\n\r\nx\r\n";
    std::string huge = listed;
    // Grows the text past 3 MiB in lines of 1000 bytes.
    while (huge.size() < 3 * 1024 * 1024)
        huge += std::string(1000, 'y') + "\r\n";
    ScriptedServer server(Steps({CheckScript({listed}),
        LaterSession(1, listed, {S::Expect("RETR 1"), S::SendLine("+OK"), S::Flood(ServeAsPop3(huge), 1)})}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    // The download stops with this message once the body passes the limit.
    EXPECT_EQ(MessageOf<EIdException>([&] { header.Download(); }), "Message body too large.");
    // The limit is twice the listed size plus 1 MiB; for this listed message of a few dozen bytes
    // that is just over 1 MiB, well below the flood.
    EXPECT_EQ(header.Connection()->MaxBodySize(), 2 * static_cast<int64_t>(Pop3Size(listed)) + 1024 * 1024);
    EXPECT_FALSE(header.Downloaded());
    // The client left without QUIT, whether or not it had taken the whole message.
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, EndOpenSessionsClosesEverySessionBeforeRaisingARefusal)
{
    // This server accepts DELE 1 but refuses the QUIT that would carry it out.
    ScriptedServer refusing(Steps({CheckScript({kFirst}), LaterSession(1, kFirst, {S::Expect("DELE 1"), S::SendLine("+OK")}),
        {S::Expect("QUIT"), S::SendLine("-ERR some deleted messages not removed"), S::ExpectClose()}}));
    // This server serves a check and a later download, ending with an accepted QUIT.
    ScriptedServer accepting(Steps({CheckScript({kSecond}), LaterSession(1, kSecond, Retrieval(1, kSecond)), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(refusing.Port())));
    const TMessageHeaderRef first = MessageHeaders().at(0);
    CheckMailbox(CreatePOP3(AccountAt(accepting.Port())));
    const TMessageHeaderRef second = MessageHeaders().at(0);
    // The first check's session was ended before the second; open both again.
    first->DeleteOnServer();
    second->Download();
    // The refusal is raised only after both sessions are closed, and its text adds how many marks
    // of the session were not confirmed.
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([] { EndOpenSessions(); }),
        "some deleted messages not removed\r\nThe server did not confirm the removal of the 1 message marked in this "
        "session.");
    EXPECT_FALSE(first->Connection()->IsConnected());
    EXPECT_FALSE(second->Connection()->IsConnected());
    EXPECT_TRUE(refusing.Finish());
    EXPECT_TRUE(accepting.Finish());
}

// What the server says in the later session, and whether the message counts
// as changed.
struct ChangedCase {
    const char* Name;
    // The server's answers in the later session after its login.
    std::vector<ScriptStep> Answers;
};

class MailboxChangedTest : public UdmTest, public testing::WithParamInterface<ChangedCase> {};

TEST_P(MailboxChangedTest, SendsNoDeleAndRefuses)
{
    // After the check, the server accepts a new connection and a login, gives the case's answers,
    // and expects QUIT with no DELE in between.
    ScriptedServer server(Steps({CheckScript({kFirst}), {S::Accept()}, Login(), GetParam().Answers, Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    EXPECT_EQ(MessageOf<EMailboxChanged>([&] { header.DeleteOnServer(); }),
        "Schránka se od kontroly změnila; zkontrolujte ji znovu.");
    EXPECT_FALSE(header.Deleted());
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

INSTANTIATE_TEST_SUITE_P(Later, MailboxChangedTest,
    testing::Values(ChangedCase{"ListRefused", {S::Expect("LIST 1"), S::SendLine("-ERR no such message")}},
        ChangedCase{"OtherSize", {S::Expect("LIST 1"), S::SendLine("+OK 1 7")}},
        ChangedCase{"OtherHeader",
            {S::Expect("LIST 1"), S::SendLine("+OK 1 " + std::to_string(Pop3Size(kFirst))), S::Expect("TOP 1 0"),
                S::SendLine("+OK"),
                S::Send(ServeHeaderAsPop3(
                    std::string(kFirst).replace(kFirst.find("first"), 5, "fir5t")))}}),
    [](const testing::TestParamInfo<ChangedCase>& row) { return std::string(row.param.Name); });

TEST_F(UdmTest, SilentServerTimesOutWhileEventsAreProcessed)
{
    // The server falls silent after STAT for 1.5 s and never answers it.
    ScriptedServer server(Steps({Login(), {S::Expect("STAT"), S::Pause(1500ms), S::ExpectClose()}}), 5s);
    const auto client = CreatePOP3(AccountAt(server.Port()));
    // The client starts with the default read time-out and is then given 800 ms, less than the
    // server's pause.
    EXPECT_EQ(client->ReadTimeout(), TPOP3::ReadTimeoutMs);
    client->SetReadTimeout(800);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    // The time-out ends the check with EIdReadTimeout.
    EXPECT_THROW(CheckMailbox(client), EIdReadTimeout);
    // Without events processed during the wait the timer would not fire at all.
    EXPECT_GE(ticks, 10);
    // The client is left disconnected, and the script expects a close without QUIT.
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, AbortDuringAWaitEndsTheCheckWithoutQuit)
{
    ScriptedServer server(Steps({Login(), {S::Expect("STAT"), S::Pause(3000ms), S::ExpectClose()}}), 5s);
    const auto client = CreatePOP3(AccountAt(server.Port()));
    // Well inside the server's pause, and after a login that a loaded machine slows.
    QTimer::singleShot(1000, [] { RequestAbort(); });
    // The abort throws EUserAbort with this message, and no QUIT is sent.
    EXPECT_EQ(MessageOf<EUserAbort>([&] { CheckMailbox(client); }), "Okno se zavírá.");
    EXPECT_FALSE(client->IsConnected());
    // Clears the abort requested above, so the calls that follow are not stopped by it.
    ResetAbort();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, LongListingWithoutWaitsStillProcessesEventsAndStopsAtAnAbort)
{
    // Every answer comes within a wait slice, so the waits never process
    // events: they reach the window only because the listing processes them.
    const std::vector<std::string> messages(2000, kSecond);
    // A limit of 60 s for the whole script, as the listing is long.
    ScriptedServer server(CheckScript(messages), 60s);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The first tick and any tick before ten headers are listed do nothing; the next one stops
        // the timer and requests the abort.
        if (++ticks == 1 || MessageHeaders().size() < 10)
            return;
        timer.stop();
        RequestAbort();
    });
    timer.start(1);
    EXPECT_THROW(CheckMailbox(CreatePOP3(AccountAt(server.Port()))), EUserAbort);
    ResetAbort();
    EXPECT_GE(ticks, 2);
    // The abort lands after at least ten headers and before the last one, and the headers already
    // listed stay.
    EXPECT_GE(MessageHeaders().size(), 10U);
    EXPECT_LT(MessageHeaders().size(), messages.size());
    // The client left in the middle of the listing, without QUIT.
    const testing::AssertionResult result = server.Finish();
    // The script is left unfinished, so Finish fails, and its message must name the early close.
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("but the client closed the connection"), std::string::npos)
        << result.message();
}

TEST_F(UdmTest, AbortDuringADownloadDropsTheSessionAndLeavesItNotDownloaded)
{
    // The server sends one header line of the message, then pauses 3 s and expects a close.
    ScriptedServer server(Steps({CheckScript({kFirst}),
        LaterSession(1, kFirst, {S::Expect("RETR 1"), S::SendLine("+OK"), S::Send("From: ann@example.org\r\n"),
                                    S::Pause(3000ms), S::ExpectClose()})}),
        5s);
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    // Well inside the server's pause, and after a reconnect that a loaded machine slows.
    QTimer::singleShot(1000, [] { RequestAbort(); });
    EXPECT_THROW(header.Download(), EUserAbort);
    ResetAbort();
    EXPECT_FALSE(header.Downloaded());
    // The abort drops the later session without QUIT.
    EXPECT_FALSE(header.Connection()->IsConnected());
    ASSERT_TRUE(server.Finish());
    const auto& lines = server.ReceivedLines();
    // The only QUIT is the one that ended the check.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 1);
}

TEST_F(UdmTest, AbortInASessionWithADeletionLetsEachExchangeEndForTheQuitAtClose)
{
    // The abort comes while the server is slow to answer the second
    // message's LIST and then its DELE, after the first DELE was accepted.
    ScriptedServer server(Steps({CheckScript({kFirst, kSecond}),
        LaterSession(1, kFirst, {S::Expect("DELE 1"), S::SendLine("+OK")}),
        {S::Expect("LIST 2"), S::Pause(600ms), S::SendLine("+OK 2 " + std::to_string(Pop3Size(kSecond))),
            S::Expect("TOP 2 0"), S::SendLine("+OK"), S::Send(ServeHeaderAsPop3(kSecond)), S::Expect("DELE 2"),
            S::Pause(600ms), S::SendLine("+OK")},
        Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    const TMessageHeaderRef first = MessageHeaders().at(0);
    const TMessageHeaderRef second = MessageHeaders().at(1);
    // The later session now holds a mark.
    ASSERT_TRUE(first->DeleteOnServer());
    // The abort is requested at 200 ms, while LIST 2 is still unanswered.
    QTimer::singleShot(200, [] { RequestAbort(); });
    // With a mark at stake the exchanges run on to the end: the second DELE is sent and confirmed,
    // and the session stays open.
    EXPECT_TRUE(second->DeleteOnServer());
    EXPECT_TRUE(second->Connection()->IsConnected());
    // The next point of the command stops it; the close ends the session with QUIT.
    EXPECT_THROW(ProcessPendingMessages(), EUserAbort);
    EndOpenSessions();
    ResetAbort();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, DeleAnsweredTooLateNamesTheMarksTheServerWasNotToldToRemove)
{
    // DELE 2 is never answered; the server waits 1.5 s and then expects the client to close,
    // without QUIT.
    ScriptedServer server(Steps({CheckScript({kFirst, kSecond}),
        LaterSession(1, kFirst, {S::Expect("DELE 1"), S::SendLine("+OK")}), Recheck(2, kSecond),
        {S::Expect("DELE 2"), S::Pause(1500ms), S::ExpectClose()}}),
        5s);
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    ASSERT_TRUE(MessageHeaders().at(0)->DeleteOnServer());
    const TMessageHeaderRef second = MessageHeaders().at(1);
    // A 400 ms read time-out, so the wait for DELE 2 ends first.
    second->Connection()->SetReadTimeout(400);
    // The abort comes at 100 ms, during the comparison or the DELE.
    QTimer::singleShot(100, [] { RequestAbort(); });
    // The time-out's text gets a note that the mark made by DELE 1 was never sent to the server
    // for removal.
    EXPECT_EQ(MessageOf<EIdReadTimeout>([&] { second->DeleteOnServer(); }),
        "Read Timeout\r\nThe server was not told to remove the 1 message marked in this session.");
    ResetAbort();
    // The unanswered DELE leaves the second header unmarked.
    EXPECT_FALSE(second->Deleted());
    EXPECT_TRUE(server.Finish());
}

// The next check ends the earlier session with QUIT and lets its reply
// come, though the window is closed meanwhile: the server carries out the
// deletion marked in it.
TEST_F(UdmTest, NextCheckLetsTheEarlierSessionsQuitEndThoughAClose)
{
    ScriptedServer server(Steps({CheckScript({kFirst}), LaterSession(1, kFirst, {S::Expect("DELE 1"), S::SendLine("+OK")}),
        {S::Expect("QUIT"), S::Pause(600ms), S::SendLine("+OK committed"), S::ExpectClose()}}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    const TMessageHeaderRef first = MessageHeaders().at(0);
    ASSERT_TRUE(first->DeleteOnServer());
    // The abort is requested at 200 ms, while that QUIT is still waiting for its reply.
    QTimer::singleShot(200, [] { RequestAbort(); });
    // A port nothing listens on: the check stops right after the earlier QUIT.
    TPOP3Rec account = AccountAt(server.Port());
    account.Port = 0;
    // The new check first ends the earlier session, and only then fails on the port.
    EXPECT_THROW(CheckMailbox(CreatePOP3(account)), EIdInvalidPort);
    ResetAbort();
    // The reply to the earlier QUIT arrived despite the abort, so the server carried out the
    // deletion.
    ASSERT_EQ(first->Connection()->LastReply().Text.Count(), 1);
    EXPECT_EQ(first->Connection()->LastReply().Text[0], "committed");
    EXPECT_TRUE(server.Finish());
}

// A close while the server is slow over the first DELE of a session lets
// the DELE end, though no mark is at stake yet: cut, it would leave the
// server with a mark the window does not know of.
TEST_F(UdmTest, CloseLetsTheFirstDeleOfASessionEnd)
{
    // The server takes 3 s to answer DELE 1, and the later script ends with QUIT.
    ScriptedServer server(Steps({CheckScript({kFirst}),
                              LaterSession(1, kFirst, {S::Expect("DELE 1"), S::Pause(3000ms), S::SendLine("+OK")}), Quit()}),
        10s);
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    // Well inside the server's pause, and after a reconnect that a loaded machine slows.
    QTimer::singleShot(1000, [] { RequestAbort(); });
    // The first DELE of the session runs to its answer despite the abort, and the header is
    // marked.
    EXPECT_TRUE(header.DeleteOnServer());
    EXPECT_TRUE(header.Deleted());
    // The next point of the command stops it; the close ends the session with QUIT.
    EXPECT_THROW(ProcessPendingMessages(), EUserAbort);
    EndOpenSessions();
    ResetAbort();
    EXPECT_TRUE(server.Finish());
}

// A close during a download in a session that has marked messages waits for
// the download at most the client's read time-out as a whole, however slowly
// the server trickles it; then the session is dropped, and the marks are
// named as lost.
TEST_F(UdmTest, CloseWaitsForADownloadInAMarkedSessionAtMostTheReadTimeOutAsAWhole)
{
    // After DELE 1 is accepted, message 2 is compared and then retrieved as 20 chunks spaced 300
    // ms apart, about 6 s in all.
    ScriptedServer server(Steps({CheckScript({kFirst, kSecond}),
                              LaterSession(1, kFirst, {S::Expect("DELE 1"), S::SendLine("+OK")}), Recheck(2, kSecond),
                              {S::Expect("RETR 2"), S::SendLine("+OK"), S::Send("From: dan@example.org\r\n\r\n"),
                                  S::Trickle("more of the body\r\n", 20, 300ms)}}),
        15s);
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    ASSERT_TRUE(MessageHeaders().at(0)->DeleteOnServer());
    const TMessageHeaderRef second = MessageHeaders().at(1);
    // Each 300 ms gap alone stays under the 1000 ms time-out, so only a bound on the whole wait
    // can stop the download.
    second->Connection()->SetReadTimeout(1000);
    // The abort at 500 ms starts that bound; the download then ends with EAbortWaitOver, whose
    // text adds the lost mark.
    QTimer::singleShot(500, [] { RequestAbort(); });
    EXPECT_EQ(MessageOf<EAbortWaitOver>([&] { second->Download(); }),
        "Výměna se serverem neskončila do 1 s od zavření okna, a proto se spojení přerušilo.\r\nThe server was not "
        "told to remove the 1 message marked in this session.");
    ResetAbort();
    EXPECT_FALSE(second->Downloaded());
    // The session is dropped without QUIT, and the header stays not downloaded.
    EXPECT_FALSE(second->Connection()->IsConnected());
    ASSERT_TRUE(server.Finish());
    // Cut off in the middle of the trickle, without QUIT.
    EXPECT_NE(server.Transcript().find("the client closed the connection after"), std::string::npos)
        << server.Transcript();
}

// Records the progress notifications the window would receive.
class NotifyRecorder : public QObject {
public:
    // Counts WM_POP3NOTIFY events and keeps the work count of the last one; every other event goes
    // on to QObject::event.
    bool event(QEvent* event) override
    {
        if (event->type() != WM_POP3NOTIFY)
            return QObject::event(event);
        ++Count;
        auto* notify = static_cast<TPop3NotifyEvent*>(event);
        // Every notification is expected to carry 1 as its WParam.
        EXPECT_EQ(notify->WParam, 1);
        Last = notify->WorkCount;
        return true;
    }
    // How many notifications arrived.
    int Count = 0;
    // -1 until the first notification arrives.
    int64_t Last = -1;
};

TEST_F(UdmTest, ProgressIsCoalescedAndTheLastCountArrives)
{
    std::string big = "Subject: big\r\n\r\n";
    // 20000 lines, so a notification for every line would give 20000 or more.
    for (int k = 0; k < 20000; ++k)
        big += "line " + std::to_string(k) + "\r\n";
    ScriptedServer server(Steps({CheckScript({big}), LaterSession(1, big, Retrieval(1, big)), Quit()}));
    NotifyRecorder window;
    // Progress events of the check and download go to the recorder.
    SetNotifyWindow(&window);
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    header.Download();
    // The notifications are posted, so they reach the recorder only when posted events are sent.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_GT(window.Count, 0);
    // Fewer notifications than lines shows that they were merged.
    EXPECT_LT(window.Count, 20000);
    // The body's bytes and the end line ".", as the reader consumed them.
    EXPECT_EQ(window.Last, static_cast<int64_t>(big.size() - std::string("Subject: big\r\n\r\n").size() + 3));
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

class SaveAttachmentTest : public UdmTest {
protected:
    // Checks and downloads kWithAttachment, so every test starts with a downloaded message whose
    // part 1 decodes to "ABC".
    void SetUp() override
    {
        FServer.emplace(Steps(
            {CheckScript({kWithAttachment}), LaterSession(1, kWithAttachment, Retrieval(1, kWithAttachment)), Quit()}));
        CheckMailbox(CreatePOP3(AccountAt(FServer->Port())));
        Header().Download();
    }
    // Ends the later session and requires the whole script, QUIT included, to have run.
    void TearDown() override
    {
        EndOpenSessions();
        EXPECT_TRUE(FServer->Finish());
    }
    TMessageHeader& Header() { return *MessageHeaders().at(0); }
    // Builds a link from AttachmentLinkPrefix, the part's name as the message gives it, "/ID=" and
    // the part index.
    std::string Link(int index) const
    {
        return std::string(AttachmentLinkPrefix) + "../../x y.txt/ID=" + std::to_string(index);
    }

    // An optional, so SetUp can build the server with its script.
    std::optional<ScriptedServer> FServer;
    // A fresh folder per test for the saved files.
    TTestFolder FFolder{"kv-save-"};
};

TEST_F(SaveAttachmentTest, ProposesTheSafeNameAndWritesOnlyTheChosenPath)
{
    std::string proposed;
    const auto target = FFolder / "chosen.bin";
    Header().SaveAttachment(Link(1), [&](const std::string& name) {
        proposed = name;
        return std::optional<std::string>(target.string());
    });
    // The folders of "../../x y.txt" are dropped from the name offered to the dialog.
    EXPECT_EQ(proposed, "x y.txt");
    EXPECT_EQ(ReadFile(target), "ABC");
    // The folder holds only the chosen file, so nothing else was written beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 1);
}

TEST_F(SaveAttachmentTest, ReplacesAnExistingFileAndLeavesNoCopyBehind)
{
    const auto target = FFolder / "old.txt";
    // The target exists before the save.
    WriteFile(target, "previous contents");
    Header().SaveAttachment(Link(1), [&](const std::string&) { return std::optional<std::string>(target.string()); });
    EXPECT_EQ(ReadFile(target), "ABC");
    // One file only, so no copy used on the way is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 1);
}

// A file the user chose to save over keeps what it was to the user: its
// permissions, and a link stays the link to the file it names.
TEST_F(SaveAttachmentTest, SavingOverAFileKeepsItsModeAndWritesThroughALink)
{
    const auto target = FFolder / "private.txt";
    WriteFile(target, "previous contents");
    // Mode 0600, which the save must keep.
    std::filesystem::permissions(target, std::filesystem::perms(0600));
    const auto link = FFolder / "link.txt";
    // A relative symbolic link to the target, in the same folder.
    std::filesystem::create_symlink("private.txt", link);
    for (const auto& chosen : {target, link}) {
        WriteFile(target, "previous contents");
        // Saves once to the file itself and once through the link.
        Header().SaveAttachment(1, [&](const std::string&) { return std::optional<std::string>(chosen.string()); });
        EXPECT_EQ(ReadFile(target), "ABC") << chosen;
        // The mode stays 0600 in both cases.
        EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0600)) << chosen;
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << chosen;
        // Two entries, the file and the link: the link was not replaced by a plain file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 2) << chosen;
    }
}

// The copy made beside the target has a short name of its own, so that a
// target of the longest name a folder takes, 255 bytes, is saved as well.
TEST_F(SaveAttachmentTest, SavesUnderANameOfTheMostBytesAFolderTakes)
{
    // Once with no file at the path, once over an existing file.
    for (const bool existing : {false, true}) {
        // 251 bytes plus ".txt" make 255 bytes, the longest name a folder takes.
        const auto target = FFolder / (std::string(251, 'n') + ".txt");
        if (existing)
            WriteFile(target, "previous contents");
        Header().SaveAttachment(1, [&](const std::string&) { return std::optional<std::string>(target.string()); });
        EXPECT_EQ(ReadFile(target), "ABC");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 1);
    }
}

TEST_F(UdmTest, AnAttachmentNamedIn300BytesOfUtf8IsSavedUnderItsShortenedName)
{
    const std::string message = "From: eve@example.org\r\nSubject: long name\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                                "Content-Type: text/plain\r\n\r\nSee.\r\n--b1\r\nContent-Type: application/pdf\r\n"
                                "Content-Disposition: attachment; filename=\""
        + Repeated("\xc4\x8d", 148) + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b1--\r\n";
    ScriptedServer server(Steps({CheckScript({message}), LaterSession(1, message, Retrieval(1, message)), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    header.Download();
    const TTestFolder folder("kv-long-name-");
    std::string proposed;
    header.SaveAttachment(1, [&](const std::string& name) {
        proposed = name;
        return std::optional<std::string>((folder / name).string());
    });
    // Cut to 255 bytes, the name would end inside a letter, as 255 - 4 = 251 is odd; so 125
    // letters (250 bytes) plus ".pdf" make 254 bytes.
    EXPECT_EQ(proposed, Repeated("\xc4\x8d", 125) + ".pdf");
    EXPECT_EQ(ReadFile(folder / proposed), "ABC");
    // ProposedNameText gives the same name that was offered to the dialog.
    EXPECT_EQ(header.ProposedNameText(1), QString::fromStdString(proposed));
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

TEST_F(SaveAttachmentTest, AFailedCopyKeepsTheExistingFile)
{
    const auto target = FFolder / "old.txt";
    WriteFile(target, "keep me");
    const auto& attachment = dynamic_cast<const TIdAttachment&>(Header().Message().PartList().PartAt(1));
    // Removes the attachment's data file, so the copy has nothing to read from.
    std::filesystem::remove(attachment.DataFilePath());
    EXPECT_EQ(MessageOf<EIdException>([&] {
        Header().SaveAttachment(Link(1), [&](const std::string&) { return std::optional<std::string>(target.string()); });
    }),
        "Error saving attachment.");
    // The failed save leaves the existing file's contents as they were.
    EXPECT_EQ(ReadFile(target), "keep me");
    // No copy is left behind in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 1);
}

TEST_F(SaveAttachmentTest, TextPartOrCancelSavesNothing)
{
    int asked = 0;
    const auto cancel = [&](const std::string&) {
        ++asked;
        return std::optional<std::string>();
    };
    // Part 0 is the text part: no dialog is shown and nothing is saved.
    Header().SaveAttachment(Link(0), cancel);
    EXPECT_EQ(asked, 0);
    // Part 1 asks once; an empty answer cancels the save.
    Header().SaveAttachment(Link(1), cancel);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::is_empty(FFolder.Path()));
}

TEST_F(SaveAttachmentTest, ANameHoldingTheIndexMarkSavesFromItsLink)
{
    std::string proposed;
    const auto target = FFolder / "chosen.bin";
    // The index is taken after the last "/ID=", so "7.pdf/ID=0/ID=1" saves part 1.
    Header().SaveAttachment(std::string(AttachmentLinkPrefix) + "7.pdf/ID=0/ID=1", [&](const std::string& name) {
        proposed = name;
        return std::optional<std::string>(target.string());
    });
    EXPECT_EQ(proposed, "x y.txt");
    EXPECT_EQ(ReadFile(target), "ABC");
}

TEST_F(SaveAttachmentTest, BadLinksFailBeforeAnyDialog)
{
    // Fails the test if a dialog is ever shown.
    const auto never = [](const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "dialog shown";
        return std::nullopt;
    };
    // Without "/ID=", the whole link is read as the number and fails to convert.
    EXPECT_EQ(MessageOf<EConvertError>([&] { Header().SaveAttachment(std::string(AttachmentLinkPrefix) + "a", never); }),
        "'" + std::string(AttachmentLinkPrefix) + "a' is not a valid integer value");
    // "1x" after the mark is not a number.
    EXPECT_EQ(MessageOf<EConvertError>([&] { Header().SaveAttachment(Link(1) + "x", never); }),
        "'1x' is not a valid integer value");
    // The message has parts 0 and 1 only.
    EXPECT_EQ(MessageOf<EListError>([&] { Header().SaveAttachment(Link(2), never); }), "List index out of bounds (2)");
}

// Names that make trouble: words of two charsets after a folder and with a
// right-to-left override, an RFC 2231 name, none, undeclared Windows-1250
// bytes after a folder, and encoded control characters.
const std::string kWithNames =
    "From: eve@example.org\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nSee files.\r\n"
    "--b1\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
    "filename=\"=?ISO-8859-1?Q?../Lef=E8vre?= =?UTF-8?Q?S=C3=B8rensen=E2=80=AEfdp.sh?=\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nb25l\r\n"
    "--b1\r\nContent-Type: application/octet-stream; name*=ISO-8859-2'cs'%BElu%BBou%E8k%FD.txt\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\ndHdv\r\n"
    "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n"
    "--b1\r\nContent-Type: application/octet-stream; name=\"dir/P\xF8\xEDloha.txt\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n"
    "--b1\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"=?UTF-8?Q?a=09b=0D=0Ac.txt?=\"\r\n"
    "\r\nabc\r\n--b1--\r\n";

TEST_F(UdmTest, TheProposedNameIsTheSafeNameAsShownFromItsCharsets)
{
    // Checks and downloads kWithNames, which has six parts.
    ScriptedServer server(Steps({CheckScript({kWithNames}), LaterSession(1, kWithNames, Retrieval(1, kWithNames)), Quit()}));
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    header.Download();
    const struct {
        const char* Name;
        QString Proposed;
    } parts[] = {{"TextPartProposesNothing", QString()},
        {"WordsOfTwoCharsetsWithoutFolderAndOverride", QStringLiteral("LefèvreSørensenfdp.sh")},
        {"Rfc2231Latin2", QStringLiteral("žluťoučký.txt")}, {"NoNameIsAttachment", QStringLiteral("attachment")},
        {"UndeclaredWindows1250WithoutFolder", QStringLiteral("Příloha.txt")},
        {"ControlCharactersDropped", QStringLiteral("abc.txt")}};
    ASSERT_EQ(header.Message().PartList().ItemCount(), static_cast<int>(std::size(parts)));
    for (int index = 0; index < static_cast<int>(std::size(parts)); ++index)
        EXPECT_EQ(header.ProposedNameText(index).toStdString(), parts[index].Proposed.toStdString()) << parts[index].Name;
    // One past the last part is refused with EListError.
    EXPECT_EQ(MessageOf<EListError>([&] { header.ProposedNameText(6); }), "List index out of bounds (6)");
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

TEST_F(UdmTest, HeadersMessagesAttachmentFilesAndClientsAreFreedWhenNoLongerHeld)
{
    ScriptedServer server(Steps(
        {CheckScript({kWithAttachment}), LaterSession(1, kWithAttachment, Retrieval(1, kWithAttachment)), Quit()}));
    // Weak pointers, so the test can see when the client and the header are freed.
    std::weak_ptr<TPOP3> client;
    {
        const auto held = CreatePOP3(AccountAt(server.Port()));
        client = held;
        CheckMailbox(held);
    }
    std::weak_ptr<TMessageHeader> header = MessageHeaders().at(0);
    header.lock()->Download();
    const auto& attachment = dynamic_cast<const TIdAttachment&>(header.lock()->Message().PartList().PartAt(1));
    const std::string dataFile = attachment.DataFilePath();
    // The download wrote the attachment's data to a file.
    EXPECT_TRUE(std::filesystem::exists(dataFile));
    EndOpenSessions();
    // Together with the ended sessions, clearing the list drops the last owners.
    MessageHeaders().clear();
    EXPECT_TRUE(header.expired());
    EXPECT_TRUE(client.expired());
    // Freeing the message also removes its attachment's data file.
    EXPECT_FALSE(std::filesystem::exists(dataFile));
    EXPECT_TRUE(server.Finish());
}


// One row: the case's name, the name as given, and the name expected back.
struct SafeNameCase {
    const char* Name;
    std::string Given;
    std::string Safe;
};

// Makes Google Test print a row by its name rather than the raw bytes of its strings.
void PrintTo(const SafeNameCase& row, std::ostream* out) { *out << row.Name; }

class SafeAttachmentNameTest : public testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeAttachmentNameTest, Gives)
{
    // The given name is passed through SafeAttachmentName and must give back the expected one.
    EXPECT_EQ(SafeAttachmentName(GetParam().Given), GetParam().Safe);
}

INSTANTIATE_TEST_SUITE_P(Names, SafeAttachmentNameTest,
    testing::Values(SafeNameCase{"Plain", "report.pdf", "report.pdf"},
        SafeNameCase{"KeepsBlanks", "x y.txt", "x y.txt"},
        SafeNameCase{"DropsParentFolders", "../../x y.txt", "x y.txt"},
        SafeNameCase{"DropsAbsoluteFolder", "/etc/passwd", "passwd"},
        SafeNameCase{"DropsBackslashFolders", "..\\..\\win.ini", "win.ini"},
        SafeNameCase{"DropsControlCharacters", std::string("a\x01" "b\tc\x7f.txt"), "abc.txt"},
        SafeNameCase{"EmptyBecomesAttachment", "", "attachment"},
        SafeNameCase{"DotRefused", ".", "attachment"}, SafeNameCase{"DotDotRefused", "..", "attachment"},
        SafeNameCase{"DotDotAfterFolderRefused", "a/..", "attachment"},
        SafeNameCase{"TrailingSeparatorLeavesNothing", "folder/", "attachment"},
        SafeNameCase{"ControlOnlyLeavesNothing", "\r\n", "attachment"},
        SafeNameCase{"ThreeDotsAllowed", "...", "..."},
        // U+202E, which would show "invoice" + "hs.pdf" reversed as "fdp.sh".
        SafeNameCase{"DropsRightToLeftOverride", "invoice\xe2\x80\xae" "fdp.sh", "invoicefdp.sh"},
        SafeNameCase{"DropsEveryFormatCharacter",
            "a\xe2\x80\x8b" "b\xe2\x80\x8f" "c\xe2\x80\xaa" "d\xe2\x81\xa6" "e\xe2\x81\xa9" "f", "abcdef"},
        SafeNameCase{"DropsTheBidiAndInvisibleFormatCharacters", "a" + EveryHiddenFormatCharacter() + "b.txt", "ab.txt"},
        // Shown as "faktura-12-2024.pdf" with U+061C kept.
        SafeNameCase{"DropsTheArabicLetterMark", "faktura-\xd8\x9c" "2024-12.pdf", "faktura-2024-12.pdf"},
        SafeNameCase{"KeepsTheNeighboursOfTheFormatCharacters", Utf8(NeighboursOfTheFormatCharacters),
            Utf8(NeighboursOfTheFormatCharacters)},
        SafeNameCase{"DropsC1Controls", "a\xc2\x80" "b\xc2\x85" "c\xc2\x9f.txt", "abc.txt"},
        SafeNameCase{"DropsNoncharacters", "a" + Utf8(SomeNoncharacters) + "b.txt", "ab.txt"},
        // Shown as "line sep para.txt", and so named.
        SafeNameCase{"LineAndParagraphSeparatorsAreBlanks", "line\xe2\x80\xa8sep\xe2\x80\xa9para.txt",
            "line sep para.txt"},
        SafeNameCase{"EverySpaceIsABlank", Utf8(U"a\u00a0b\u1680c\u2000d\u200ae\u202ff\u205fg\u3000h.txt"),
            "a b c d e f g h.txt"},
        SafeNameCase{"BlanksOnlyLeaveNothing", "   ", "attachment"},
        SafeNameCase{"SeparatorsAndControlsOnlyLeaveNothing", Utf8(U"\u00a0\u2028 \t\u3000\u0085"), "attachment"},
        SafeNameCase{"Windows1250ShowsAsUtf8", "P\xf8\xedloha.txt", "P\xc5\x99\xc3\xadloha.txt"},
        SafeNameCase{"NameOf255BytesStays", std::string(251, 'n') + ".txt", std::string(251, 'n') + ".txt"},
        SafeNameCase{"AsciiNameOf300BytesKeepsItsExtension", std::string(296, 'a') + ".pdf",
            std::string(251, 'a') + ".pdf"},
        SafeNameCase{"Utf8NameOf300BytesEndsOnACharacter", Repeated("\xc4\x8d", 148) + ".pdf",
            Repeated("\xc4\x8d", 125) + ".pdf"},
        // Letters of a letter and a combining accent, three bytes each.
        SafeNameCase{"AnAccentStaysWithItsLetter", Repeated("e\xcc\x81", 100) + ".txt", Repeated("e\xcc\x81", 83) + ".txt"},
        SafeNameCase{"ALongEndingIsNoExtension", "a." + std::string(300, 'b'), "a." + std::string(253, 'b')},
        SafeNameCase{"FormatCharactersOnlyLeaveNothing", "\xe2\x80\xae", "attachment"}),
    [](const testing::TestParamInfo<SafeNameCase>& row) { return std::string(row.param.Name); });

// A 300-byte ending is not kept as an extension; the name is simply cut to 255 bytes, "a." plus
// 253 b's.
TEST(AppFilePath, NamesTheFileInTheProgramsFolder)
{
    // Names the file inside the folder KV_PROGRAM_DIR gives at build time.
    EXPECT_EQ(AppFilePath("Korvendo.hlp"), KV_PROGRAM_DIR "/Korvendo.hlp");
}

} // namespace

int main(int argc, char** argv)
{
    // Header dates are converted to local time; the tests read them in UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A QCoreApplication must exist before the tests, as they use QTimer and posted events.
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
