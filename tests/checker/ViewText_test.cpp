// The detail-view text of a listed message, before and after its download,
// for the message shapes that change its layout.
#include "CheckerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string CRLF = "\r\n";
const std::string AttachmentsTitle = "---Přílohy-------------------------------";
const std::string BodyTitle = "---Tělo zprávy---------------------------";
const std::string HeadersTitle = "---Záhlaví zprávy------------------------";

// The header lines of a message as the view lists them: each with CR LF,
// twice after a download (the copy of TOP, then that of RETR).
std::string HeaderText(const std::string& message, int copies)
{
    const std::string block = message.substr(0, message.find("\r\n\r\n") + 2);
    std::string text;
    for (int k = 0; k < copies; ++k)
        text += block;
    return text;
}

std::string Link(const std::string& name, int index, const std::string& upper, const std::string& type)
{
    return AttachmentLinkPrefix + name + "/ID=" + std::to_string(index) + " " + upper + " (" + type + ")";
}

std::string Sections(const std::string& attachments, const std::string& body, const std::string& message)
{
    std::string text;
    if (!attachments.empty())
        text += CRLF + AttachmentsTitle + CRLF + attachments + CRLF;
    return text + CRLF + BodyTitle + body + CRLF + CRLF + HeadersTitle + CRLF + HeaderText(message, 2);
}

std::string Multipart(const std::string& parts)
{
    return "From: eve@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        + parts + "--b1--\r\n";
}

std::string TextPart(const std::string& text)
{
    return "--b1\r\nContent-Type: text/plain\r\n\r\n" + text + "\r\n";
}

std::string FilePart(const std::string& name, const std::string& type = "application/octet-stream")
{
    return "--b1\r\nContent-Type: " + type + "\r\nContent-Disposition: attachment; filename=\"" + name
        + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n";
}

struct ViewCase {
    const char* Name;
    std::string Message;
    bool Download;
    std::string Expected;
};

const std::string kPlain = "From: ann@example.org\r\nSubject: plain\r\nX-Folded: one\r\n two\r\n\r\nline 1\r\nline 2\r\n";
const std::string kUuencoded = "From: ann@example.org\r\nSubject: uu\r\n\r\nSee the file.\r\nbegin 644 a.txt\r\n"
                               "#04)#\r\n`\r\nend\r\n";
const std::string kTwoTexts = Multipart(TextPart("one") + TextPart("two"));
const std::string kHelloAndFile = Multipart(TextPart("Hello") + FilePart("a.txt", "text/plain"));
const std::string kIndexThree = Multipart(TextPart("a") + FilePart("f1.bin") + TextPart("b") + FilePart("f2.bin"));
const std::string kEmptyName = Multipart(TextPart("x") + FilePart(""));
const std::string kNonAsciiName = Multipart(TextPart("x") + FilePart("\xc4\x8d" "aj Tea.txt"));
const std::string kBlankName = Multipart(TextPart("x") + FilePart("my notes.txt"));

class ViewTextTest : public testing::TestWithParam<ViewCase> {
protected:
    TCheckerStateGuard FGuard;
};

TEST_P(ViewTextTest, Gives)
{
    const ViewCase& row = GetParam();
    std::vector<ScriptStep> script = CheckScript({row.Message});
    if (row.Download) {
        const auto later = LaterSession(1, row.Message, Retrieval(1, row.Message));
        script.insert(script.end(), later.begin(), later.end());
        const auto quit = Quit();
        script.insert(script.end(), quit.begin(), quit.end());
    }
    ScriptedServer server(script);
    CheckMailbox(CreatePOP3(AccountAt(server.Port())));
    TMessageHeader& header = *MessageHeaders().at(0);
    if (row.Download)
        header.Download();
    EXPECT_EQ(header.ViewText(), row.Expected);
    // Asking again recounts the parts and gives the same text.
    EXPECT_EQ(header.ViewText(), row.Expected);
    EndOpenSessions();
    EXPECT_TRUE(server.Finish());
}

INSTANTIATE_TEST_SUITE_P(Messages, ViewTextTest,
    testing::Values(ViewCase{"NotDownloadedShowsTheRawHeaderLines", kPlain, false, HeaderText(kPlain, 1)},
        ViewCase{"NoTextPartShowsTheBodyAlone", kPlain, true, "line 1\r\nline 2\r\n"},
        ViewCase{"AttachmentWithoutTextPartShowsTheBodyAlone", kUuencoded, true, "See the file.\r\n"},
        ViewCase{"TwoTextPartsAndNoAttachmentHaveNoAttachmentsTitle", kTwoTexts, true,
            Sections("", CRLF + "one\r\n" + CRLF + "two\r\n", kTwoTexts)},
        ViewCase{"TextAndAttachment", kHelloAndFile, true,
            Sections(CRLF + Link("a.txt", 1, "A.TXT", "text/plain"), CRLF + "Hello\r\n", kHelloAndFile)},
        ViewCase{"IndexCountsTextPartsToo", kIndexThree, true,
            Sections(CRLF + Link("f1.bin", 1, "F1.BIN", "application/octet-stream") + CRLF
                    + Link("f2.bin", 3, "F2.BIN", "application/octet-stream"),
                CRLF + "a\r\n" + CRLF + "b\r\n", kIndexThree)},
        ViewCase{"EmptyFileNameGivesThePrefixAndTheIndex", kEmptyName, true,
            Sections(CRLF + Link("", 1, "", "application/octet-stream"), CRLF + "x\r\n", kEmptyName)},
        ViewCase{"UpperCaseChangesOnlyAsciiLetters", kNonAsciiName, true,
            Sections(CRLF + Link("\xc4\x8d" "aj Tea.txt", 1, "\xc4\x8d" "AJ TEA.TXT", "application/octet-stream"),
                CRLF + "x\r\n", kNonAsciiName)},
        ViewCase{"BlanksInTheNameStayUnescaped", kBlankName, true,
            Sections(CRLF + Link("my notes.txt", 1, "MY NOTES.TXT", "application/octet-stream"), CRLF + "x\r\n",
                kBlankName)}),
    [](const testing::TestParamInfo<ViewCase>& row) { return std::string(row.param.Name); });

TEST(ViewTextLayout, PrefixAndTitlesHaveTheirFixedLengths)
{
    EXPECT_EQ(std::string(AttachmentLinkPrefix).size(), 17U);
    EXPECT_EQ(std::string(AttachmentLinkPrefix).back(), '/');
    // Counted in characters, as the view counts them: 41 each.
    EXPECT_EQ(QString::fromUtf8(AttachmentsTitle).size(), 41);
    EXPECT_EQ(QString::fromUtf8(BodyTitle).size(), 41);
    EXPECT_EQ(QString::fromUtf8(HeadersTitle).size(), 41);
}

} // namespace
