// The detail-view text of a listed message, before and after its download,
// for the message shapes that change its layout, built in memory.
#include "ViewText.h"

#include "IdHeaderList.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The expected titles are spelled out as literal bytes, so each case checks what MessageViewText
// writes without reusing its constants. The layout test at the end holds the three constants to 41
// characters each.
const std::string AttachmentsTitle = "---Přílohy-------------------------------";
const std::string BodyTitle = "---Tělo zprávy---------------------------";
const std::string HeadersTitle = "---Záhlaví zprávy------------------------";
const std::string CutNote = "Záhlaví zprávy je příliš velké: zobrazen je jen jeho začátek, zbytek nebyl načten.";

// SetText splits the whole string into the part's lines, whereas AddTextLines below adds each
// string as one line with any CR or LF it holds.
void AddText(TIdMessage& message, const std::string& text)
{
    TStringList lines;
    lines.SetText(text);
    message.PartList().Add<TIdText>(lines);
}

// A decoded text whose lines hold line ends of their own, as its bytes gave them.
void AddTextLines(TIdMessage& message, const std::vector<std::string>& texts)
{
    TStringList lines;
    for (const std::string& text : texts)
        lines.Add(text);
    message.PartList().Add<TIdText>(lines);
}

// Returns the attachment so that a case can also set its disposition. The default type shows in
// the view in parentheses after the upper-cased name.
TIdAttachment& AddFile(TIdMessage& message, const std::string& name, const std::string& type = "application/octet-stream")
{
    auto& attachment = message.PartList().Add<TIdAttachment>();
    attachment.SetPartFileName(name);
    attachment.SetContentType(type);
    return attachment;
}

} // namespace

// These printers sit outside the unnamed namespace, so googletest can find them by the argument's
// type when a comparison fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A failing comparison shows the text with its line ends and the places.
void PrintTo(const TViewText& view, std::ostream* out)
{
    // Each CR prints as \r and each LF as \n followed by a real newline. A failure then shows one
    // view line per output line and still tells CR, LF and CR LF apart.
    for (const char c : view.Text)
        *out << (c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n") : std::string(1, c));
    *out << "\ntitles:";
    for (const int line : view.TitleLines)
        *out << ' ' << line;
    *out << "\nattachments:";
    // Each attachment line prints as line/part, for example " 3/1 4/3".
    for (const TViewAttachmentLine& line : view.AttachmentLines)
        *out << ' ' << line.Line << '/' << line.PartIndex;
}

namespace {

// Build shapes the message after the shared headers are set. Downloaded chooses the layout.
// TitleLines and AttachmentLines count lines of Expected from 0.
struct ViewCase {
    const char* Name;
    std::function<void(TIdMessage&)> Build;
    bool Downloaded;
    std::string Expected;
    std::vector<int> TitleLines;
    std::vector<TViewAttachmentLine> AttachmentLines;
};
void PrintTo(const ViewCase& row, std::ostream* out) { *out << row.Name; }

class ViewTextTest : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewTextTest, Gives)
{
    const ViewCase& row = GetParam();
    TIdMessage message;
    message.HeaderLines().SetText("From: ann@example.org\r\nSubject: parts\r\n");
    // Build runs after the default headers are set, so a case may replace them, as the first case
    // does.
    row.Build(message);
    const TViewText expected{row.Expected, row.TitleLines, row.AttachmentLines};
    // The whole TViewText is compared at once: the text, the title lines and the attachment lines
    // with their part indexes.
    EXPECT_EQ(MessageViewText(message, row.Downloaded), expected);
    // Asking again recounts the parts and gives the same text.
    EXPECT_EQ(MessageViewText(message, row.Downloaded), expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, ViewTextTest,
    testing::Values(
        ViewCase{"NotDownloadedShowsTheRawHeaderLines",
            [](TIdMessage& message) {
                // Before download only the stored header lines show, with a folded line kept as
                // its own line. The body and the text part are left out.
                message.HeaderLines().SetText("From: ann@example.org\r\nX-Folded: one\r\n two\r\n");
                message.Body().SetText("line 1\r\n");
                AddText(message, "text");
            },
            false, "From: ann@example.org\r\nX-Folded: one\r\n two\r\n", {}, {}},
        ViewCase{"CutHeaderNotDownloadedFollowsTheNote", [](TIdMessage& message) { message.SetHeaderCut(true); }, false,
            CutNote + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n", {0}, {}},
        ViewCase{"CutHeaderDownloadedFollowsTheNoteInItsSection",
            [](TIdMessage& message) {
                message.SetHeaderCut(true);
                AddText(message, "one\r\n");
            },
            true,
            "\r\n" + BodyTitle + "\r\none\r\n\r\n\r\n" + HeadersTitle + "\r\n" + CutNote
                + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 5, 6}, {}},
        ViewCase{"NoTextPartShowsTheBodyAlone", [](TIdMessage& message) { message.Body().SetText("line 1\r\nline 2\r\n"); },
            true, "line 1\r\nline 2\r\n", {}, {}},
        ViewCase{"AttachmentWithoutTextPartShowsTheBodyAlone",
            [](TIdMessage& message) {
                // With no text part the body shows alone, without titles, even though an
                // attachment exists.
                message.Body().SetText("See the file.\r\n");
                AddFile(message, "a.txt");
            },
            true, "See the file.\r\n", {}, {}},
        ViewCase{"TwoTextPartsAndNoAttachmentHaveNoAttachmentsTitle",
            [](TIdMessage& message) {
                // Text parts are separated by a blank line, which gives 0 blank, 1 body title, 2
                // one, 3 blank, 4 two, 5 and 6 blank, 7 headers title.
                AddText(message, "one\r\n");
                AddText(message, "two\r\n");
            },
            true,
            "\r\n" + BodyTitle + "\r\none\r\n\r\ntwo\r\n\r\n\r\n" + HeadersTitle
                + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 7}, {}},
        ViewCase{"TextAndAttachment",
            [](TIdMessage& message) {
                AddText(message, "Hello\r\n");
                AddFile(message, "a.txt", "text/plain");
            },
            true,
            "\r\n" + AttachmentsTitle + "\r\n\r\nhttp://localhost/a.txt/ID=1 A.TXT (text/plain)\r\n\r\n" + BodyTitle
                + "\r\nHello\r\n\r\n\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 5, 9}, {{3, 1}}},
        ViewCase{"IndexCountsTextPartsToo",
            [](TIdMessage& message) {
                AddText(message, "a\r\n");
                AddFile(message, "f1.bin");
                AddText(message, "b\r\n");
                AddFile(message, "f2.bin");
            },
            true,
            "\r\n" + AttachmentsTitle
                + "\r\n\r\nhttp://localhost/f1.bin/ID=1 F1.BIN (application/octet-stream)"
                  "\r\nhttp://localhost/f2.bin/ID=3 F2.BIN (application/octet-stream)\r\n\r\n"
                + BodyTitle + "\r\na\r\n\r\nb\r\n\r\n\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 6, 12}, {{3, 1}, {4, 3}}},
        ViewCase{"EmptyFileNameGivesThePrefixAndTheIndex",
            [](TIdMessage& message) {
                // An empty name still gives the prefix, the slash and the index, and leaves two
                // blanks before the type.
                AddText(message, "x\r\n");
                AddFile(message, "");
            },
            true,
            "\r\n" + AttachmentsTitle + "\r\n\r\nhttp://localhost//ID=1  (application/octet-stream)\r\n\r\n" + BodyTitle
                + "\r\nx\r\n\r\n\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 5, 9}, {{3, 1}}},
        ViewCase{"UpperCaseChangesOnlyAsciiLetters",
            [](TIdMessage& message) {
                // Upper-casing changes ASCII letters only, so the multi-byte first character stays
                // as written while the rest become capitals.
                AddText(message, "x\r\n");
                AddFile(message, "\xc4\x8d" "aj Tea.txt");
            },
            true,
            "\r\n" + AttachmentsTitle
                + "\r\n\r\nhttp://localhost/\xc4\x8d" "aj Tea.txt/ID=1 \xc4\x8d" "AJ TEA.TXT (application/octet-stream)\r\n\r\n"
                + BodyTitle + "\r\nx\r\n\r\n\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 5, 9}, {{3, 1}}},
        ViewCase{"BlanksInTheNameStayUnescaped",
            [](TIdMessage& message) {
                // A blank in the name stays as it is in both the link and the shown name.
                AddText(message, "x\r\n");
                AddFile(message, "my notes.txt");
            },
            true,
            "\r\n" + AttachmentsTitle
                + "\r\n\r\nhttp://localhost/my notes.txt/ID=1 MY NOTES.TXT (application/octet-stream)\r\n\r\n"
                + BodyTitle + "\r\nx\r\n\r\n\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 5, 9}, {{3, 1}}},
        ViewCase{"ControlsInANameOrTypeShowAsBlanks",
            [](TIdMessage& message) {
                // LF, CR, tab, 0x01 and 0x7F each become one blank. A name holding a line end
                // therefore stays on its attachment line instead of starting a line of its own,
                // and each part keeps its own index: 1, 2 and 3.
                AddText(message, "x\r\n");
                AddFile(message, "report\nhttp://evil.example/report.pdf");
                AddFile(message, "c\r", "text/\x01plain\r; x=y");
                AddFile(message, "d\t\x7f");
            },
            true,
            "\r\n" + AttachmentsTitle
                + "\r\n\r\nhttp://localhost/report http://evil.example/report.pdf/ID=1 REPORT HTTP://EVIL.EXAMPLE/REPORT.PDF"
                  " (application/octet-stream)"
                  "\r\nhttp://localhost/c /ID=2 C  (text/ plain ; x=y)"
                  "\r\nhttp://localhost/d  /ID=3 D   (application/octet-stream)\r\n\r\n"
                + BodyTitle + "\r\nx\r\n\r\n\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 7, 11}, {{3, 1}, {4, 2}, {5, 3}}},
        // Each lone CR and lone LF ends a line, as CR LF does, and as the
        // view's paragraphs count them.
        ViewCase{"LoneLineEndsInATextCountAsLines",
            [](TIdMessage& message) {
                AddTextLines(message, {"one\rtwo\nthree", "four\r"});
                AddFile(message, "a.txt", "text/plain");
            },
            true,
            "\r\n" + AttachmentsTitle + "\r\n\r\nhttp://localhost/a.txt/ID=1 A.TXT (text/plain)\r\n\r\n" + BodyTitle
                + "\r\none\rtwo\nthree\r\nfour\r\r\n\r\n\r\n" + HeadersTitle
                + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 5, 13}, {{3, 1}}},
        // Each name from the charset its parameter declares, beside a
        // type's undeclared byte, in one line of UTF-8.
        ViewCase{"NamesShowFromTheirDeclaredCharsets",
            [](TIdMessage& message) {
                // The first two names follow the charsets their parameters declare. The third
                // type's byte has no declared charset and is converted as undeclared bytes are.
                // All three lines come out in UTF-8.
                AddText(message, "x\r\n");
                AddFile(message, "Lef\xE8vre.pdf", "application/pdf").SetPartDisposition(
                    "attachment; filename=\"=?ISO-8859-1?Q?Lef=E8vre?=.pdf\"");
                AddFile(message, "S\xC3\xB8rensen.txt", "text/plain; name*=UTF-8''S%C3%B8rensen.txt");
                AddFile(message, "a.txt", "text/plain; x=\xE8");
            },
            true,
            "\r\n" + AttachmentsTitle
                + "\r\n\r\nhttp://localhost/Lef\xC3\xA8vre.pdf/ID=1 LEF\xC3\xA8VRE.PDF (application/pdf)"
                  "\r\nhttp://localhost/S\xC3\xB8rensen.txt/ID=2 S\xC3\xB8RENSEN.TXT (text/plain; name*=UTF-8''S%C3%B8rensen.txt)"
                  "\r\nhttp://localhost/a.txt/ID=3 A.TXT (text/plain; x=\xC4\x8D)\r\n\r\n"
                + BodyTitle + "\r\nx\r\n\r\n\r\n" + HeadersTitle + "\r\nFrom: ann@example.org\r\nSubject: parts\r\n",
            {1, 7, 11}, {{3, 1}, {4, 2}, {5, 3}}}),
    [](const testing::TestParamInfo<ViewCase>& row) { return std::string(row.param.Name); });

// FileName is the name the attachment holds. ContentType and Disposition carry the parameters
// ShownAttachmentName may read it from. Shown is the expected text.
struct ShownNameCase {
    const char* Name;
    std::string FileName;
    std::string ContentType;
    std::string Disposition;
    QString Shown;
};
void PrintTo(const ShownNameCase& row, std::ostream* out) { *out << row.Name; }

class ShownAttachmentNameTest : public testing::TestWithParam<ShownNameCase> {};

TEST_P(ShownAttachmentNameTest, Gives)
{
    TIdMessage message;
    TIdAttachment& attachment = AddFile(message, GetParam().FileName, GetParam().ContentType);
    attachment.SetPartDisposition(GetParam().Disposition);
    // Converted to QString so that a failure prints characters rather than raw bytes.
    EXPECT_EQ(QString::fromStdString(ShownAttachmentName(attachment)), GetParam().Shown);
}

// The file name as the reader took it from its parameter: the bytes of the
// encoded words, or of the RFC 2231 value, without their charset.
INSTANTIATE_TEST_SUITE_P(Names, ShownAttachmentNameTest,
    testing::Values(ShownNameCase{"Plain", "a.txt", "text/plain; name=\"a.txt\"", "", QStringLiteral("a.txt")},
        ShownNameCase{"EncodedWordsOfTwoCharsets", "Lef\xE8vre S\xC3\xB8rensen.pdf", "application/pdf",
            "attachment; filename=\"=?ISO-8859-1?Q?Lef=E8vre_?= =?UTF-8?Q?S=C3=B8rensen?=.pdf\"",
            QStringLiteral("Lefèvre Sørensen.pdf")},
        ShownNameCase{"Rfc2231Latin2", "\xBElu\xBBou\xE8k\xFD.txt",
            "application/octet-stream; name*=ISO-8859-2'cs'%BElu%BBou%E8k%FD.txt", "", QStringLiteral("žluťoučký.txt")},
        ShownNameCase{"DispositionBeforeType", "d\xE8.txt", "text/plain; name=\"t.txt\"",
            "attachment; filename*=ISO-8859-1''d%E8.txt", QStringLiteral("dè.txt")},
        // A name that came from no parameter (a uuencoded part's) shows
        // its bytes as undeclared ones do: UTF-8 where valid, else Windows-1250.
        ShownNameCase{"UndeclaredWindows1250", "P\xF8\xEDloha.txt", "application/octet-stream", "",
            QStringLiteral("Příloha.txt")},
        ShownNameCase{"UndeclaredUtf8", "P\xC5\x99\xC3\xADloha.txt", "application/octet-stream", "",
            QStringLiteral("Příloha.txt")},
        ShownNameCase{"OtherThanItsParameter", "x\xE8.txt", "text/plain; name*=ISO-8859-1''y%E8.txt", "",
            QStringLiteral("xč.txt")},
        ShownNameCase{"UnknownCharsetShowsItsBytes", "a\xE8.txt", "application/octet-stream",
            "attachment; filename=\"=?X-UNKNOWN?Q?a=E8?=.txt\"", QStringLiteral("ač.txt")},
        ShownNameCase{"NoName", "", "application/octet-stream", "", QString()}),
    [](const testing::TestParamInfo<ShownNameCase>& row) { return std::string(row.param.Name); });

TEST(ViewTextLayout, PrefixAndTitlesHaveTheirFixedLengths)
{
    EXPECT_EQ(std::string(AttachmentLinkPrefix), "http://localhost/");
    // Counted in characters, as the view counts them: 41 each.
    EXPECT_EQ(QString::fromUtf8(ViewAttachmentsTitle.data(), ViewAttachmentsTitle.size()).size(), 41);
    EXPECT_EQ(QString::fromUtf8(ViewBodyTitle.data(), ViewBodyTitle.size()).size(), 41);
    EXPECT_EQ(QString::fromUtf8(ViewHeadersTitle.data(), ViewHeadersTitle.size()).size(), 41);
}

} // namespace
