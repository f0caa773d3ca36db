#include "IdCoderHeader.h"
#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include "../support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list)
{
    return Lines(list.begin(), list.end());
}

// The names of the header lines, continuation lines left out.
Lines NamesOf(const TIdHeaderList& list)
{
    Lines names;
    for (const std::string& line : list)
        if (!line.empty() && line[0] != ' ' && line[0] != '\t')
            names.push_back(line.substr(0, line.find(':')));
    return names;
}

// The sending side's defaults follow the user's language; these tests run
// in a Western one.
class HeaderGeneration : public testing::Test {
protected:
    const ScopedEnvironment FLanguage{{"LC_ALL", "en_US.UTF-8"}};
    TIdMessage FMessage;
};

TEST_F(HeaderGeneration, EmptyMessageGivesDatePriorityAndLibraryOnly)
{
    const auto lines = FMessage.BuildHeaderLines();
    ASSERT_EQ(lines->Count(), 3);
    EXPECT_EQ(lines->LineName(0), "DATE");
    std::string date = lines->HeaderValue("Date");
    EXPECT_GT(MailDateToLocal(date), 0.0) << date;
    EXPECT_EQ((*lines)[1], "X-Priority: 3");
    EXPECT_EQ((*lines)[2], "X-Library: Tresavio Mail 8.21");
}

TEST_F(HeaderGeneration, GivenDateIsWritten)
{
    const TDateTime date = EncodeDate(2003, 11, 6) + EncodeTime(8, 5, 9, 0);
    FMessage.SetDate(date);
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(lines->HeaderValue("Date"), FormatMailDate(date, false));
}

TEST_F(HeaderGeneration, EveryFieldInItsOrderThenTheExtraHeaders)
{
    FMessage.From().SetAddress("from@example.cz");
    FMessage.SetSubject("Hi");
    FMessage.Recipients().Add().SetAddress("to@example.cz");
    FMessage.CCList().Add().SetAddress("cc@example.cz");
    FMessage.BccList().Add().SetAddress("secret@example.cz");
    FMessage.NewsGroups().Add("comp.mail");
    FMessage.SetContentType("text/plain");
    FMessage.SetContentTransferEncoding("8bit");
    FMessage.PartList().Add<TIdText>();
    FMessage.Sender().SetAddress("sender@example.cz");
    FMessage.ReplyTo().Add().SetAddress("reply@example.cz");
    FMessage.SetOrganization("Org");
    FMessage.ReceiptRecipient().SetAddress("receipt@example.cz");
    FMessage.SetReferences("<1@x>");
    FMessage.ExtraHeaders().Add("Subject: again");
    FMessage.ExtraHeaders().Add("Message-Id: <2@x>");

    const auto lines = FMessage.BuildHeaderLines();

    EXPECT_EQ(NamesOf(*lines), (Lines{"From", "Subject", "To", "Cc", "Newsgroups", "Content-Type", "MIME-Version",
                                   "Content-Transfer-Encoding", "Sender", "Reply-To", "Organization",
                                   "Disposition-Notification-To", "References", "Date", "X-Priority", "X-Library",
                                   "Subject", "Message-Id"}));
    EXPECT_EQ(lines->HeaderValue("Content-Type"),
        "multipart/alternative; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\"");
    EXPECT_EQ(lines->HeaderValue("MIME-Version"), "1.0");
    EXPECT_EQ(lines->IndexOfHeader("Bcc"), -1);
    EXPECT_EQ(lines->Text().find("secret"), std::string::npos);
}

// The charset is named in the header sent, not added to the field, so that
// every build gives the same lines.
TEST_F(HeaderGeneration, CharsetIsNamedOnceAndTheFieldKept)
{
    FMessage.SetContentType("text/plain");
    FMessage.SetCharSet("ISO-8859-2");
    const auto first = FMessage.BuildHeaderLines();
    const int at = first->IndexOfHeader("Content-Type");
    ASSERT_GE(at, 0);
    EXPECT_EQ((*first)[at], "Content-Type: text/plain; charset=\"ISO-8859-2\"");
    EXPECT_EQ(first->IndexOfHeader("MIME-Version"), -1);

    const auto second = FMessage.BuildHeaderLines();
    EXPECT_EQ(LinesOf(*second), LinesOf(*first));
    EXPECT_EQ(FMessage.ContentType(), "text/plain");
}

// A charset names the charset of text: without a content type the type is
// text/plain; a type of no text takes no charset.
TEST_F(HeaderGeneration, CharsetWithoutAContentTypeNamesTextPlain)
{
    FMessage.SetCharSet("ISO-8859-2");
    EXPECT_EQ(FMessage.BuildHeaderLines()->HeaderValue("Content-Type"), "text/plain; charset=\"ISO-8859-2\"");
    FMessage.SetContentType("application/pdf");
    EXPECT_EQ(FMessage.BuildHeaderLines()->HeaderValue("Content-Type"), "application/pdf");
}

TEST_F(HeaderGeneration, RawLinesAreKeptAndOverwrittenInPlace)
{
    FMessage.HeaderLines().Add("Received: from a");
    FMessage.HeaderLines().Add("Subject: old");
    FMessage.HeaderLines().Add(" continued");
    FMessage.HeaderLines().Add("Message-Id: <1@x>");
    FMessage.SetSubject("new");
    auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(LinesOf(*lines).at(1), "Subject: new");
    EXPECT_EQ(LinesOf(*lines).at(2), "Message-Id: <1@x>");

    FMessage.SetSubject("");
    lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(lines->IndexOfHeader("Subject"), -1);
    EXPECT_EQ(LinesOf(*lines).at(1), "Message-Id: <1@x>");
}

TEST_F(HeaderGeneration, UuencodingRefusesTextParts)
{
    FMessage.SetEncoding(TIdMessageEncoding::meUU);
    FMessage.PartList().Add<TIdText>();
    try {
        FMessage.BuildHeaderLines();
        FAIL() << "no exception";
    } catch (const EIdMessageException& error) {
        EXPECT_STREQ(error.what(), "Invalid Encoding. UU only allows Body and Attachments");
    }
    EXPECT_EQ(FMessage.PartList().CountOfTextParts(), 1);
}

TEST_F(HeaderGeneration, UuencodingWithAttachmentsWritesNoMimeHeaders)
{
    FMessage.SetEncoding(TIdMessageEncoding::meUU);
    FMessage.PartList().Add<TIdAttachment>("/tmp/a.bin");
    FMessage.SetContentTransferEncoding("7bit");
    FMessage.HeaderLines().Add("Content-Type: text/plain");
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(lines->IndexOfHeader("MIME-Version"), -1);
    EXPECT_EQ(lines->IndexOfHeader("Content-Transfer-Encoding"), -1);
    EXPECT_EQ(lines->HeaderValue("Content-Type"), "text/plain");
}

struct PartsCase {
    const char* label;
    int texts;
    int attachments;
    int related;
    std::string contentType;
};

std::ostream& operator<<(std::ostream& out, const PartsCase& c)
{
    return out << c.label;
}

class ContentTypeOfParts : public HeaderGeneration, public testing::WithParamInterface<PartsCase> {};

TEST_P(ContentTypeOfParts, FollowsThePartCounts)
{
    const PartsCase& c = GetParam();
    FMessage.SetContentType("text/plain");
    for (int i = 0; i < c.texts; ++i)
        FMessage.PartList().Add<TIdText>();
    for (int i = 0; i < c.attachments; ++i)
        FMessage.PartList().Add<TIdAttachment>("/tmp/a.bin");
    for (int i = 0; i < c.related; ++i)
        FMessage.PartList().Add<TIdAttachment>("/tmp/r.bin").ExtraHeaders().HeaderValue("Content-ID", "<r>");
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(FMessage.ContentType(), c.contentType);
    EXPECT_EQ(lines->HeaderValue("Content-Type"), c.contentType);
}

INSTANTIATE_TEST_SUITE_P(Table, ContentTypeOfParts,
    testing::Values(PartsCase{"NoPartsKeepTheContentType", 0, 0, 0, "text/plain"},
        PartsCase{"TextPartsOnlyAreAlternative", 2, 0, 0,
            "multipart/alternative; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\""},
        PartsCase{"AttachmentsAreMixed", 1, 2, 0, "multipart/mixed; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\""},
        PartsCase{"RelatedWinsOverEverything", 1, 1, 1,
            "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqzvxqw3nerasdf\""}),
    [](const testing::TestParamInfo<PartsCase>& row) { return std::string(row.param.label); });

TEST_F(HeaderGeneration, PriorityGivesOneToFive)
{
    const std::pair<TIdMessagePriority, const char*> table[] = {{TIdMessagePriority::mpHighest, "1"},
        {TIdMessagePriority::mpHigh, "2"}, {TIdMessagePriority::mpNormal, "3"}, {TIdMessagePriority::mpLow, "4"},
        {TIdMessagePriority::mpLowest, "5"}};
    for (const auto& [priority, text] : table) {
        FMessage.SetPriority(priority);
        EXPECT_EQ(FMessage.BuildHeaderLines()->HeaderValue("X-Priority"), text);
    }
}

struct NewsgroupsCase {
    const char* label;
    Lines groups;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const NewsgroupsCase& c)
{
    return out << c.label;
}

class NewsgroupsHeader : public HeaderGeneration, public testing::WithParamInterface<NewsgroupsCase> {};

TEST_P(NewsgroupsHeader, Joins)
{
    for (const std::string& group : GetParam().groups)
        FMessage.NewsGroups().Add(group);
    EXPECT_EQ(FMessage.BuildHeaderLines()->HeaderValue("Newsgroups"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NewsgroupsHeader,
    testing::Values(NewsgroupsCase{"NoGroupsNoHeader", {}, ""},
        NewsgroupsCase{"JoinedByCommas", {"comp.mail", "alt.test"}, "comp.mail,alt.test"},
        NewsgroupsCase{"BlankIsQuoted", {"a b"}, "\"a b\""},
        NewsgroupsCase{"QuotesAreDoubled", {"x\"y"}, "\"x\"\"y\""},
        NewsgroupsCase{"CommaIsQuoted", {"a,b", "c"}, "\"a,b\",c"},
        NewsgroupsCase{"SingleEmptyGroup", {""}, "\"\""}),
    [](const testing::TestParamInfo<NewsgroupsCase>& row) { return std::string(row.param.label); });

TEST_F(HeaderGeneration, InitializeIsoHandlerChangesTheEncoding)
{
    FMessage.SetSubject("caf\xE9");
    FMessage.SetOnInitializeISO([](TTransfer& transfer, char& letter, std::string& charset) {
        EXPECT_EQ(transfer, TTransfer::bit8);
        EXPECT_EQ(letter, 'Q');
        EXPECT_EQ(charset, "ISO-8859-1");
        letter = 'B';
        charset = "ISO-8859-2";
    });
    EXPECT_EQ(FMessage.BuildHeaderLines()->HeaderValue("Subject"), "=?ISO-8859-2?B?Y2Fm6Q==?=");
}

TEST_F(HeaderGeneration, AddressesAndOrganizationAreEncoded)
{
    FMessage.From().SetName("Ji\xF8\xED");
    FMessage.From().SetAddress("jiri@example.cz");
    FMessage.SetOrganization("Caf\xE9 s.r.o.");
    FMessage.Sender().SetName("Ji\xF8\xED");
    FMessage.Sender().SetAddress("jiri@example.cz");
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(lines->HeaderValue("From"), "=?ISO-8859-1?Q?Ji=F8=ED?= <jiri@example.cz>");
    EXPECT_EQ(lines->HeaderValue("Organization"), "=?ISO-8859-1?Q?Caf=E9?= s.r.o.");
    EXPECT_EQ(lines->HeaderValue("Sender"), "=?ISO-8859-1?Q?Ji=F8=ED?= <jiri@example.cz>");
}

// ------------------------------------------------------- header injection

struct InjectionCase {
    const char* label;
    void (*fill)(TIdMessage&);
};

std::ostream& operator<<(std::ostream& out, const InjectionCase& c)
{
    return out << c.label;
}

class HeaderInjection : public HeaderGeneration, public testing::WithParamInterface<InjectionCase> {};

// A field whose text holds a line break followed by "Bcc: x" never gives a
// header line of that name: every line is the message's own header or a
// continuation line.
TEST_P(HeaderInjection, LineBreaksNeverStartAHeader)
{
    GetParam().fill(FMessage);
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(lines->IndexOfHeader("Bcc"), -1) << lines->Text();
    for (const std::string& line : *lines) {
        EXPECT_FALSE(line.empty()) << lines->Text();
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << lines->Text();
        EXPECT_FALSE(line.starts_with("Bcc")) << lines->Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderInjection,
    testing::Values(InjectionCase{"SubjectCrLf", [](TIdMessage& m) { m.SetSubject("Hello\r\nBcc: x"); }},
        InjectionCase{"SubjectLoneLf", [](TIdMessage& m) { m.SetSubject("Hello\nBcc: x"); }},
        InjectionCase{"SubjectEightBitAndCrLf", [](TIdMessage& m) { m.SetSubject("caf\xE9\r\nBcc: x"); }},
        InjectionCase{"SubjectEmptyLineThenHeader", [](TIdMessage& m) { m.SetSubject("a\r\n \r\nBcc: x"); }},
        InjectionCase{"NameCrLf",
            [](TIdMessage& m) {
                TIdEMailAddressItem& item = m.Recipients().Add();
                item.SetName("Eva\r\nBcc: x");
                item.SetAddress("eva@b.cz");
            }},
        InjectionCase{"ReferencesLf", [](TIdMessage& m) { m.SetReferences("<1@x>\nBcc: x"); }},
        InjectionCase{"OrganizationCr", [](TIdMessage& m) { m.SetOrganization("Org\rBcc: x"); }},
        InjectionCase{"ContentTypeCrLf", [](TIdMessage& m) { m.SetContentType("text/plain\r\nBcc: x"); }},
        InjectionCase{"CharSetCrLf", [](TIdMessage& m) { m.SetCharSet("X\r\nBcc: x"); }},
        InjectionCase{"NewsgroupCrLf", [](TIdMessage& m) { m.NewsGroups().Add("a\r\nBcc: x"); }}),
    [](const testing::TestParamInfo<InjectionCase>& row) { return std::string(row.param.label); });

// The encoded words of a long subject are joined by folds; the header list
// must keep each fold as a break, never cut after it into an empty line that
// would end the header block.
TEST_F(HeaderGeneration, LongEncodedSubjectFoldsWithoutEmptyLines)
{
    std::string subject = "caf\xE9";
    while (subject.size() < 300)
        subject += " caf\xE9";
    FMessage.SetSubject(subject);
    FMessage.Recipients().Add().SetAddress("to@example.cz");
    const auto lines = FMessage.BuildHeaderLines();
    for (const std::string& line : *lines)
        EXPECT_FALSE(Trim(line).empty()) << lines->Text();
    EXPECT_GE(lines->IndexOfHeader("To"), 0);
    std::string words = lines->HeaderValue("Subject");
    std::string decoded;
    for (std::string word; !(word = TakeToken(words, " ")).empty() || !words.empty();)
        decoded += DecodeEncodedWords(word);
    EXPECT_EQ(decoded, subject);
}

TEST_F(HeaderGeneration, InjectedSubjectStaysTheSubjectsText)
{
    FMessage.SetSubject("Hello\r\nBcc: x");
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(lines->HeaderValue("Subject"), "Hello  Bcc: x");
}

// An address holding a line break is no address: it is refused, whatever
// header it stands in, and no header line is built.
TEST_F(HeaderGeneration, AddressWithALineBreakIsRefused)
{
    const std::vector<std::function<void(TIdMessage&)>> fills = {
        [](TIdMessage& m) { m.Recipients().Add().SetAddress("a@b.cz\r\nBcc: x@y.cz"); },
        [](TIdMessage& m) { m.Sender().SetAddress("s@b.cz\r\nBcc: x"); },
        [](TIdMessage& m) { m.ReceiptRecipient().SetAddress("r@b.cz\nBcc: x"); },
    };
    for (const auto& fill : fills) {
        TIdMessage message;
        fill(message);
        EXPECT_THROW(message.BuildHeaderLines(), EIdInvalidEmailAddress);
    }
}

// A fold of the caller's whose line right-trims to nothing (it holds a
// control alone) gives no line: an empty one would end the header block.
TEST_F(HeaderGeneration, FoldOfControlsAloneGivesNoLine)
{
    FMessage.SetReferences("<a@x>\r\n \x01");
    FMessage.Recipients().Add().SetAddress("to@example.cz");
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(NamesOf(*lines), (Lines{"To", "References", "Date", "X-Priority", "X-Library"}));
    EXPECT_EQ(LinesOf(*lines).at(1), "References: <a@x>");
    EXPECT_EQ(LinesOf(*lines).at(2).substr(0, 5), "Date:");
}

// Free text folds at its blanks alone, never at a comma, where a fold would
// add a blank to the text; an address list folds at the blanks after its
// commas. No line passes 78 characters where a fold may fall before that.
TEST_F(HeaderGeneration, FoldsFallAtBlanksAlone)
{
    const std::string commas = "one,two,three,four,five,six,seven,eight,nine,ten,eleven,twelve,thirteen,fourteen";
    FMessage.SetSubject(commas + " fifteen sixteen");
    for (int i = 0; i < 6; ++i)
        FMessage.Recipients().Add().SetAddress("recipient" + IntToStr(i) + "@example.cz");
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(LinesOf(*lines), (Lines{"Subject: " + commas, " fifteen sixteen",
                                   "To: recipient0@example.cz, recipient1@example.cz, recipient2@example.cz,",
                                   " recipient3@example.cz, recipient4@example.cz, recipient5@example.cz",
                                   lines->Strings(4), "X-Priority: 3", "X-Library: Tresavio Mail 8.21"}));
}

// A caller's own fold whose comma falls at column 78: the header list cuts
// there, and the fold then begins the next line; a break of its own beside it
// would leave an empty line, and To and Content-Type would fall into the body.
TEST_F(HeaderGeneration, CallersFoldAtTheCutLeavesNoEmptyLine)
{
    FMessage.SetSubject("Re: " + std::string(64, 'b') + ",\r\n\tcontinued");
    FMessage.Recipients().Add().SetAddress("to@example.cz");
    const auto lines = FMessage.BuildHeaderLines();
    EXPECT_EQ(LinesOf(*lines).at(0), "Subject: Re: " + std::string(64, 'b') + ",");
    EXPECT_EQ(LinesOf(*lines).at(1), " continued");
    EXPECT_EQ(NamesOf(*lines), (Lines{"Subject", "To", "Date", "X-Priority", "X-Library"}));
}

// Values of random bytes, the ones that fold, quote or break lines among
// them, in every field written as text: no line is empty or blanks alone,
// none passes 998 octets or holds a CR, LF or NUL, and the header names are
// those of the fields that have a value, so that no value adds a header.
TEST_F(HeaderGeneration, NoValueAddsALineOfItsOwn)
{
    // Folds and line breaks come as often as letters, so that they meet the
    // fold column often.
    static const std::string Pieces[] = {"a", "b", "ab", " ", "\t", ",", "\r\n ", "\r\n\t", "\r\n", "\r", "\n", "\"",
        "\xE9", std::string(1, '\0'), "\x1F", "=?", ":", "<@>"};
    std::mt19937 generator(19);
    const auto random = [&] {
        // Mostly short values, some longer than a header line may be.
        const size_t count = generator() % 16 == 0 ? 500 + generator() % 300 : generator() % 50;
        std::string value;
        for (size_t i = 0; i < count; ++i)
            value += Pieces[generator() % std::size(Pieces)];
        return value;
    };
    for (int round = 0; round < 1000; ++round) {
        TIdMessage message;
        const std::string subject = random();
        message.SetSubject(subject);
        message.From().SetName(random());
        message.From().SetAddress("from@example.cz");
        message.Recipients().Add().SetName(random());
        message.Recipients().Items(0).SetAddress("to@example.cz");
        message.Recipients().Add().SetAddress("other@example.cz");
        message.NewsGroups().Add(random());
        message.SetOrganization(random());
        const std::string references = random();
        message.SetReferences(references);
        const std::string note = random();
        message.ExtraHeaders().HeaderValue("X-Note", note);
        message.ExtraHeaders().Add("X-Raw: " + random());
        const auto lines = message.BuildHeaderLines();

        Lines expected{"From"};
        if (!subject.empty())
            expected.push_back("Subject");
        expected.insert(expected.end(), {"To", "Newsgroups"});
        if (!message.Organization().empty())
            expected.push_back("Organization");
        // NUL bytes alone are no value.
        if (references.find_first_not_of('\0') != std::string::npos)
            expected.push_back("References");
        expected.insert(expected.end(), {"Date", "X-Priority", "X-Library"});
        if (!note.empty())
            expected.push_back("X-Note");
        expected.push_back("X-Raw");
        ASSERT_EQ(NamesOf(*lines), expected) << lines->Text();
        for (const std::string& line : *lines) {
            ASSERT_NE(line.find_first_not_of(" \t"), std::string::npos) << lines->Text();
            ASSERT_LE(line.size(), 998u) << line;
            ASSERT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << line;
        }
    }
}

} // namespace
