/*
 * Tests the MIME side of a message reader: how a recogniser spots the line that starts a part, how
 * a closing line outside any part pops the boundary stack, how a part header is read and
 * classified as text or attachment with a file name, how each transfer encoding's body is decoded
 * up to its end, and how whole messages split into parts. The message's boundary stack is the
 * state these pieces share: recognition only reads it, a multipart header pushes onto it, and a
 * closing line pops it down to its boundary. A decoder is built for a message, given lines through
 * the support helpers, and must run ReadPartHeader before its body is decoded. Each table of cases
 * feeds a parameterised suite whose instances take the case's Name as their test name.
 */
#include "IdMessageCoderMIME.h"

#include "IdMessage.h"
#include "IdMessageCoderUUE.h"
#include "PartDecoderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- Recognising a part start

enum class TStart { None, AtBoundary, WholeBody };

// One line offered to the recogniser, with the boundary and transfer encoding the message holds
// when it arrives; Expected says whether no decoder comes back, one for a part after a delimiter
// line, or one that takes the whole message body as a single encoded part.
struct TRecogniseCase {
    const char* Name;
    const char* Boundary; // on top of the stack; "" for none
    // Matched without regard to case, as "BASE64" and "Quoted-Printable" show; an encoding other
    // than base64 or quoted-printable, such as "7bit", makes no whole-body part.
    const char* TransferEncoding;
    const char* Line;
    TStart Expected;
};

// The cases show a delimiter line matched without regard to case and allowed trailing blanks and
// tabs but no other text; the closing form is never a part start here; and with base64 or
// quoted-printable set, any line, even an empty one, starts a whole-body part unless it is the top
// boundary's delimiter, which wins.
const TRecogniseCase RecogniseCases[] = {
    {"BoundaryLine", "ABC", "", "--ABC", TStart::AtBoundary},
    {"BoundaryInOtherCase", "ABC", "", "--abc", TStart::AtBoundary},
    {"BlankAfterBoundary", "ABC", "", "--ABC ", TStart::AtBoundary},
    {"TabAfterBoundary", "ABC", "", "--ABC\t", TStart::AtBoundary},
    {"BlanksAndTabsAfterBoundary", "ABC", "", "--ABC \t \t", TStart::AtBoundary},
    {"TextAfterBoundary", "ABC", "", "--ABC x", TStart::None},
    {"ClosingLine", "ABC", "", "--ABC--", TStart::None},
    {"ClosingLineWithPadding", "ABC", "", "--ABC-- ", TStart::None},
    {"OtherBoundary", "ABC", "", "--ABD", TStart::None},
    {"TwoHyphensWithoutBoundary", "", "", "--", TStart::None},
    {"FourHyphensWithoutBoundary", "", "", "----", TStart::None},
    {"PlainBody", "", "7bit", "text", TStart::None},
    {"Base64Body", "", "BASE64", "QUJD", TStart::WholeBody},
    {"QuotedPrintableBody", "", "Quoted-Printable", "abc", TStart::WholeBody},
    {"EmptyFirstLineOfEncodedBody", "", "quoted-printable", "", TStart::WholeBody},
    {"BoundaryBeforeEncoding", "ABC", "base64", "--ABC", TStart::AtBoundary},
    {"EncodedMultipartPreamble", "ABC", "base64", "QUJD", TStart::WholeBody},
};

// Empty fixture; it only binds the case type so the table can drive TEST_P.
class MIMERecogniser : public testing::TestWithParam<TRecogniseCase> {};

TEST_P(MIMERecogniser, KnowsPartStarts)
{
    const TRecogniseCase& c = GetParam();
    TIdMessage message;
    // The boundary is pushed even when it is empty, so every case has exactly one entry on the
    // stack; the decoder must then report that same string as its boundary.
    message.BoundaryStack().Push(c.Boundary);
    message.SetContentTransferEncoding(c.TransferEncoding);

    TIdMessageDecoderInfoMIME recogniser;
    // DetectPartStart hands over ownership of the new decoder, or gives null when the line starts
    // no part.
    std::unique_ptr<TIdMessageDecoder> decoder = recogniser.DetectPartStart(message, c.Line);
    if (c.Expected == TStart::None) {
        EXPECT_EQ(decoder, nullptr);
        return;
    }
    // A part start, whether after a delimiter or over the whole body, must come back as the MIME
    // decoder rather than another decoder kind.
    auto* mime = dynamic_cast<TIdMessageDecoderMIME*>(decoder.get());
    ASSERT_NE(mime, nullptr);
    // The flag is the only thing that tells a part after a delimiter from a whole-body part; both
    // carry the top boundary.
    EXPECT_EQ(mime->WholeBodyEncoded(), c.Expected == TStart::WholeBody);
    EXPECT_EQ(mime->PartBoundary(), c.Boundary);
    // Nothing has been read yet: the kind stays unknown and no line source is attached, so the
    // caller must supply lines before ReadPartHeader.
    EXPECT_EQ(mime->PartKind(), TIdPartKind::pkUnknown);
    EXPECT_EQ(mime->LineSource(), nullptr);
}

// The lambda names each instance after the case's Name; gtest only accepts letters, digits and
// underscores there, so the names must stay in that form and be unique.
INSTANTIATE_TEST_SUITE_P(Lines, MIMERecogniser, testing::ValuesIn(RecogniseCases),
    [](const testing::TestParamInfo<TRecogniseCase>& param) { return std::string(param.param.Name); });

// With two boundaries held, the closing lines of both are refused as part starts and the stack
// still holds two, so recognition never pops; popping is left to CloseMultipartsAt.
TEST(MIMERecogniser, LooksAtTheLineOnlyAndLeavesTheStackAlone)
{
    TIdMessage message;
    message.BoundaryStack().Push("OUTER");
    message.BoundaryStack().Push("INNER");
    TIdMessageDecoderInfoMIME recogniser;
    EXPECT_EQ(recogniser.DetectPartStart(message, "--inner--"), nullptr);
    EXPECT_EQ(recogniser.DetectPartStart(message, "--outer--"), nullptr);
    EXPECT_EQ(message.BoundaryStack().Count(), 2);
}

// ---- Closing lines outside any part

struct TClosingCase {
    const char* Name;
    // Pushed in this order, so the last entry ends up on top.
    std::vector<const char*> Stack; // bottom first
    // True when the line comes before any part of the top boundary has begun.
    bool BeforeFirstPart;
    const char* Line;
    // Listed top first, the reverse of Stack, because Boundaries returns the stack from its top
    // down.
    std::vector<std::string> Left; // top first
    // The expected return of CloseMultipartsAt; false means the caller keeps the line as body
    // text.
    bool Structure; // the line is no body text
};

// A closing line pops every boundary above its own and its own too: with MIXED, RELATED, ALT held,
// "--RELATED--" leaves only MIXED. A delimiter line or an unknown boundary pops nothing and
// returns false. Before the first part, the closing line of the only boundary is taken as
// structure but pops nothing, while an outer closing line there still pops everything. With X and
// "X--" held, "--x--" is read as the inner delimiter, so nothing moves.
const TClosingCase ClosingCases[] = {
    {"TopBoundaryIsPopped", {"MIXED", "RELATED"}, false, "--related--", {"MIXED"}, true},
    {"OuterBoundaryPopsEverythingAboveIt", {"MIXED", "RELATED", "ALT"}, false, "--Mixed--", {}, true},
    {"MiddleBoundaryPopsDownToIt", {"MIXED", "RELATED", "ALT"}, false, "--RELATED--", {"MIXED"}, true},
    {"WithTransportPadding", {"MIXED", "RELATED"}, false, "--RELATED-- \t", {"MIXED"}, true},
    {"UnknownBoundaryChangesNothing", {"MIXED", "RELATED"}, false, "--OTHER--", {"RELATED", "MIXED"}, false},
    {"DelimiterLineChangesNothing", {"MIXED", "RELATED"}, false, "--RELATED", {"RELATED", "MIXED"}, false},
    {"StrayClosingLineOfTheOnlyBoundary", {"MIXED"}, true, "--MIXED--", {"MIXED"}, true},
    {"ClosingLineOfTheOnlyBoundaryAfterAPart", {"MIXED"}, false, "--MIXED--", {}, true},
    {"OuterClosingLineBeforeTheFirstPart", {"MIXED", "RELATED"}, true, "--MIXED--", {}, true},
    {"BoundaryOfHyphens", {"----=_PART"}, false, "------=_part--", {}, true},
    {"EmptyStack", {}, false, "--X--", {}, false},
    // Read both ways, the line is the delimiter of the inner boundary.
    {"DelimiterOfABoundaryThatIsTheOuterOnePlusHyphens", {"X", "X--"}, false, "--x--", {"X--", "X"}, false},
};

// Empty fixture binding TClosingCase to its table.
class ClosingLineOutsideParts : public testing::TestWithParam<TClosingCase> {};

TEST_P(ClosingLineOutsideParts, PopsDownToItsBoundary)
{
    const TClosingCase& c = GetParam();
    TIdMessage message;
    for (const char* boundary : c.Stack)
        message.BoundaryStack().Push(boundary);
    // The return value and the stack left behind are checked together, since a line can be
    // structure without popping, as in the stray closing line before the first part.
    EXPECT_EQ(CloseMultipartsAt(message, c.Line, c.BeforeFirstPart), c.Structure);
    // Copied out so the std::vector comparison can show every boundary left, top first, in a
    // failure message.
    const TStringList left = message.BoundaryStack().Boundaries();
    EXPECT_EQ(std::vector<std::string>(left.begin(), left.end()), c.Left);
}

// Instances are named by each case's Name, like the recogniser suite above.
INSTANTIATE_TEST_SUITE_P(Lines, ClosingLineOutsideParts, testing::ValuesIn(ClosingCases),
    [](const testing::TestParamInfo<TClosingCase>& param) { return std::string(param.param.Name); });

// TIdMessageDecoderList asks the MIME recogniser first: with base64 set, even a line the uuencode
// recogniser would take gives a whole-body MIME decoder; only with no encoding set does the same
// line reach the uuencode decoder, and an ordinary line gets no decoder from either.
TEST(MIMERecogniser, IsAskedBeforeTheUuencodeRecogniser)
{
    TIdMessage message;
    message.SetContentTransferEncoding("base64");
    std::unique_ptr<TIdMessageDecoder> decoder = TIdMessageDecoderList::DetectPartStart(message, "begin 644 a.txt");
    EXPECT_NE(dynamic_cast<TIdMessageDecoderMIME*>(decoder.get()), nullptr);

    // Clearing the encoding turns off the whole-body case, so the list falls through to the next
    // recogniser.
    message.SetContentTransferEncoding("");
    decoder = TIdMessageDecoderList::DetectPartStart(message, "begin 644 a.txt");
    EXPECT_NE(dynamic_cast<TIdMessageDecoderUUE*>(decoder.get()), nullptr);
    EXPECT_EQ(TIdMessageDecoderList::DetectPartStart(message, "plain text"), nullptr);
}

// ---- Reading the part header

struct THeaderCase {
    // Label for the test name.
    const char* Name;
    // The lines the decoder reads, header first; the rest stays in the source.
    std::string Lines;
    // Each header field as "Name=value", in the order PartHeaderValues holds them.
    std::vector<std::string> Values;
    // Unknown when the header ended at the message end or the end of the stream, as the cases
    // show.
    TIdPartKind Kind;
    const char* FileName;
    // Expected in upper case even when the header gave it in lower case: "boundary=x" leaves "X".
    const char* Boundary; // the decoder's, and the stack's top, afterwards
    // What the source still holds after the header, each line ending in CR LF as Lines builds it.
    std::string Unread;
};

// A blank line ends the header and is consumed; so do a delimiter or closing line of the top
// boundary, which leave the stack as it was, and the message end line. Folded lines join the line
// before with their leading white space as blanks, a tab becoming one blank. Only the first colon
// splits name from value. A multipart type pushes its boundary, with quotes and outer blanks
// removed, and a boundary on a text type pushes nothing.
const THeaderCase HeaderCases[] = {
    {"PlainHeader", Lines({"Content-Type: text/plain", "Content-Transfer-Encoding: base64", "", "body"}),
        {"Content-Type=text/plain", "Content-Transfer-Encoding=base64"}, TIdPartKind::pkText, "", "TOP", "body\r\n"},
    {"FoldedHeader", Lines({"Content-Type: text/plain;", "\tcharset=\"x\"", "  format=flowed", ""}),
        {"Content-Type=text/plain; charset=\"x\"  format=flowed"}, TIdPartKind::pkText, "", "TOP", ""},
    {"NoBlankAfterColon", Lines({"Content-Disposition:attachment", ""}), {"Content-Disposition=attachment"},
        TIdPartKind::pkAttachment, "", "TOP", ""},
    {"TabsAndBlanksAfterColon", Lines({"Content-Disposition:\t attachment", ""}),
        {"Content-Disposition=attachment"}, TIdPartKind::pkAttachment, "", "TOP", ""},
    {"MultipartWithoutBlanks", Lines({"Content-Type:multipart/mixed;boundary=x", ""}),
        {"Content-Type=multipart/mixed;boundary=x"}, TIdPartKind::pkText, "", "X", ""},
    {"OnlyFirstColonBlank", Lines({"Subject: a: b", ""}), {"Subject=a: b"}, TIdPartKind::pkText, "", "TOP", ""},
    {"ContinuationFirst", Lines({" X-Odd: 1", "\tmore", ""}), {"X-Odd=1 more"}, TIdPartKind::pkText, "", "TOP", ""},
    {"EndedByADelimiterLine", Lines({"Content-Type: text/plain; name=\"empty.txt\"", "--top", "next"}),
        {"Content-Type=text/plain; name=\"empty.txt\""}, TIdPartKind::pkAttachment, "empty.txt", "TOP", "next\r\n"},
    {"EndedByAClosingLine", Lines({"Content-Type: text/plain", "--TOP--", "epilogue"}), {"Content-Type=text/plain"},
        TIdPartKind::pkText, "", "TOP", "epilogue\r\n"},
    {"EndedByMessageEnd", Lines({"Content-Type: text/plain", ".", "after"}), {"Content-Type=text/plain"},
        TIdPartKind::pkUnknown, "", "TOP", "after\r\n"},
    {"CutOffByEndOfStream", "Content-Type: image/png; name=x.png", {"Content-Type=image/png; name=x.png"},
        TIdPartKind::pkUnknown, "", "TOP", ""},
    {"NestedMultipart", Lines({"Content-Type: multipart/alternative; boundary=\"in-1\"", ""}),
        {"Content-Type=multipart/alternative; boundary=\"in-1\""}, TIdPartKind::pkText, "", "IN-1", ""},
    {"SameBoundaryAgain", Lines({"Content-Type: multipart/mixed; boundary=top", ""}),
        {"Content-Type=multipart/mixed; boundary=top"}, TIdPartKind::pkText, "", "TOP", ""},
    {"BlanksAroundTheBoundary", Lines({"Content-Type: multipart/related; boundary = \"in 2\" ", ""}),
        {"Content-Type=multipart/related; boundary = \"in 2\" "}, TIdPartKind::pkText, "", "IN 2", ""},
    {"BoundaryOnATextPartIsNone", Lines({"Content-Type: text/plain; boundary=in", ""}),
        {"Content-Type=text/plain; boundary=in"}, TIdPartKind::pkText, "", "TOP", ""},
    {"Attachment",
        Lines({"Content-Type: application/pdf", "Content-Disposition: attachment;", " filename=\"r.pdf\"", ""}),
        {"Content-Type=application/pdf", "Content-Disposition=attachment; filename=\"r.pdf\""},
        TIdPartKind::pkAttachment, "r.pdf", "TOP", ""},
};

// Empty fixture binding THeaderCase to its table.
class MIMEPartHeader : public testing::TestWithParam<THeaderCase> {};

TEST_P(MIMEPartHeader, IsReadIntoValues)
{
    const THeaderCase& c = GetParam();
    TIdMessage message;
    // TOP stands for the enclosing multipart, so a case can show whether the header pushed a
    // boundary of its own.
    message.BoundaryStack().Push("TOP");
    TIdMessageDecoderMIME decoder(message);
    // SetLines installs the lines as the decoder's source and returns that stream, kept here to
    // check what the header left unread.
    TMemoryStream& source = SetLines(decoder, c.Lines);
    // Reading the header also classifies the part, which fills PartKind and PartFileName checked
    // below.
    decoder.ReadPartHeader();

    // Copied into a vector so the whole list, in order, can be compared and printed on failure.
    std::vector<std::string> values(decoder.PartHeaderValues().begin(), decoder.PartHeaderValues().end());
    EXPECT_EQ(values, c.Values);
    EXPECT_EQ(decoder.PartKind(), c.Kind);
    EXPECT_EQ(decoder.PartFileName(), c.FileName);
    EXPECT_EQ(decoder.PartBoundary(), c.Boundary);
    // The stack's top is checked besides the decoder's own boundary, since a multipart header must
    // change both.
    EXPECT_EQ(message.BoundaryStack().Top(), c.Boundary);
    EXPECT_EQ(Unread(source), c.Unread);
}

INSTANTIATE_TEST_SUITE_P(Headers, MIMEPartHeader, testing::ValuesIn(HeaderCases),
    [](const testing::TestParamInfo<THeaderCase>& param) { return std::string(param.param.Name); });

// Values looks a field up regardless of the case of its name: fields written in lower and upper
// case are both found under their usual spelling.
TEST(MIMEPartHeader, LookupIgnoresTheCaseOfTheName)
{
    TIdMessage message;
    TIdMessageDecoderMIME decoder(message);
    SetLines(decoder, Lines({"content-type: text/html", "CONTENT-TRANSFER-ENCODING: base64", ""}));
    decoder.ReadPartHeader();
    EXPECT_EQ(decoder.PartHeaderValues().Values("Content-Type"), "text/html");
    EXPECT_EQ(decoder.PartHeaderValues().Values("Content-Transfer-Encoding"), "base64");
}

// A decoder given a pending first line, here "UEsD", treats the whole body as one part:
// ReadPartHeader reads nothing from the source, keeps no header values, and classifies the part
// from the message's own content type and encoding.
TEST(MIMEPartHeader, WholeEncodedBodyReadsNoLineAndTakesTheMessageHeaders)
{
    TIdMessage message;
    message.SetContentTransferEncoding("base64");
    message.SetContentType("application/zip; name=\"a.zip\"");
    TIdMessageDecoderMIME decoder(message, "UEsD");
    TMemoryStream& source = SetLines(decoder, Lines({"Content-Type: text/plain", ""}));
    decoder.ReadPartHeader();
    EXPECT_EQ(decoder.PartHeaderValues().Count(), 0);
    EXPECT_EQ(decoder.PartKind(), TIdPartKind::pkAttachment);
    EXPECT_EQ(decoder.PartFileName(), "a.zip");
    // Position 0 proves that the header lines in the source were left for the body decoding.
    EXPECT_EQ(source.Position(), 0);
}

// ---- Classifying a part

struct TClassifyCase {
    // Label for the test name.
    const char* Name;
    // The Content-Type value, passed straight to ClassifyPart; empty means no such field.
    const char* ContentType;
    // The Content-Disposition value; empty means no such field.
    const char* Disposition;
    TIdPartKind Kind;
    const char* FileName;
};

// An attachment disposition in any case, a file name on a non-inline part, or a non-text media
// type makes an attachment; text, message and multipart types and a type without subtype stay
// text. The name comes from filename before name, an empty filename giving way to name. Unquoted
// values are trimmed and end at a semicolon; quoted ones honour backslash escapes and may run to
// the end of the value when unterminated. The extended form wins over the plain one, its numbered
// pieces join in number order and stop at the first gap, and a broken percent escape stays as
// written.
const TClassifyCase ClassifyCases[] = {
    {"NoHeaders", "", "", TIdPartKind::pkText, ""},
    {"PlainText", "text/plain; charset=us-ascii", "", TIdPartKind::pkText, ""},
    {"InlineWithFileName", "text/plain", "inline; filename=\"a.txt\"", TIdPartKind::pkText, ""},
    {"AttachmentWithoutName", "text/plain", "attachment", TIdPartKind::pkAttachment, ""},
    {"AttachmentInCapitals", "", "ATTACHMENT; FILENAME=R.PDF", TIdPartKind::pkAttachment, "R.PDF"},
    {"QuotedFileName", "", "Attachment; filename=\"r.pdf\"; size=3", TIdPartKind::pkAttachment, "r.pdf"},
    {"NameInContentType", "application/pdf; name=\"r.pdf\"", "", TIdPartKind::pkAttachment, "r.pdf"},
    {"UnquotedEndsAtSemicolon", "application/pdf; name=r.pdf; x=1", "", TIdPartKind::pkAttachment, "r.pdf"},
    {"UnquotedLosesOuterBlanks", "", "attachment; filename= report.pdf ; size=1234", TIdPartKind::pkAttachment,
        "report.pdf"},
    {"UnquotedWithBlanks", "", "attachment; filename=a b.txt", TIdPartKind::pkAttachment, "a b.txt"},
    {"SemicolonInsideQuotes", "", "attachment; filename=\"a;b.txt\"", TIdPartKind::pkAttachment, "a;b.txt"},
    {"ExtendedName", "", "attachment; filename*=UTF-8''na%C3%AFve.txt", TIdPartKind::pkAttachment,
        "na\xC3\xAFve.txt"},
    {"ExtendedNameWinsOverPlain", "", "attachment; filename=\"plain.txt\"; filename*=UTF-8'en'%E2%82%AC.txt",
        TIdPartKind::pkAttachment, "\xE2\x82\xAC.txt"},
    {"ExtendedContinuations", "", "attachment; filename*1*=%C3%AFve; filename*0*=UTF-8''na; filename*2=.txt",
        TIdPartKind::pkAttachment, "na\xC3\xAFve.txt"},
    {"ContinuationsStopAtAGap", "", "attachment; filename*0=a; filename*2=c", TIdPartKind::pkAttachment, "a"},
    {"ExtendedNameInContentType", "application/pdf; name*=ISO-8859-2''p%F8%EDloha.pdf", "",
        TIdPartKind::pkAttachment, "p\xF8\xEDloha.pdf"},
    {"BrokenPercentEscapeStays", "", "attachment; filename*=UTF-8''100%.txt", TIdPartKind::pkAttachment,
        "100%.txt"},
    {"UnterminatedQuote", "", "attachment; filename=\"open", TIdPartKind::pkAttachment, "open"},
    {"EscapedQuoteInAQuotedName", "", "attachment; filename=\"q\\\"uote.txt\"", TIdPartKind::pkAttachment,
        "q\"uote.txt"},
    {"EscapedBackslashAndLetter", "application/pdf; name=\"a\\\\b\\c.pdf\"", "", TIdPartKind::pkAttachment,
        "a\\bc.pdf"},
    {"EscapedQuoteKeepsASemicolonInside", "", "attachment; filename=\"a\\\";b.txt\"; size=1",
        TIdPartKind::pkAttachment, "a\";b.txt"},
    // The extended form stands inside the quoted name, and so is no parameter of its own.
    {"ExtendedFormInsideAQuotedName", "",
        "attachment; filename=\"report.pdf\\\"; filename*=UTF-8''evil.exe; x=\\\"\"", TIdPartKind::pkAttachment,
        "report.pdf\"; filename*=UTF-8''evil.exe; x=\""},
    {"BackslashEndingAnUnterminatedQuote", "", "attachment; filename=\"open\\", TIdPartKind::pkAttachment, "open\\"},
    {"EncodedWords", "", "attachment; filename=\"=?ISO-8859-2?Q?p=F8=EDloha?=.txt\"", TIdPartKind::pkAttachment,
        "p\xF8\xEDloha.txt"},
    {"DispositionWins", "image/png; name=\"x.png\"", "attachment; filename=\"y.png\"", TIdPartKind::pkAttachment,
        "y.png"},
    {"EmptyFileNameFallsBackToName", "application/octet-stream; name=\"n.bin\"", "attachment; filename=",
        TIdPartKind::pkAttachment, "n.bin"},
    {"FileNameInContentType", "text/plain; filename=z", "", TIdPartKind::pkAttachment, "z"},
    {"NameInsideTheMediaTypeNamesNothing", "application/x-filename-guess", "", TIdPartKind::pkAttachment, ""},
    {"NameInsideAParameterNameNamesNothing", "text/plain; x-name-hint=z", "", TIdPartKind::pkText, ""},
    {"ImageWithoutName", "image/gif", "", TIdPartKind::pkAttachment, ""},
    {"PdfInline", "application/pdf", "inline", TIdPartKind::pkAttachment, ""},
    {"BinaryWithInlineFileName", "image/jpeg", "inline; filename=\"p.jpg\"", TIdPartKind::pkAttachment, "p.jpg"},
    {"MediaTypeInCapitals", "IMAGE/PNG", "", TIdPartKind::pkAttachment, ""},
    {"TextHtmlStaysText", "text/html; charset=utf-8", "inline", TIdPartKind::pkText, ""},
    {"MessageStaysText", "message/rfc822", "", TIdPartKind::pkText, ""},
    {"MultipartStaysText", "multipart/alternative; boundary=x", "", TIdPartKind::pkText, ""},
    {"TypeWithoutSubtypeStaysText", "garbage", "", TIdPartKind::pkText, ""},
};

// Empty fixture binding TClassifyCase to its table.
class MIMEClassify : public testing::TestWithParam<TClassifyCase> {};

TEST_P(MIMEClassify, TellsTextFromAttachment)
{
    const TClassifyCase& c = GetParam();
    TIdMessage message;
    // A decoder built without lines is enough: ClassifyPart works on the two strings alone.
    TIdMessageDecoderMIME decoder(message);
    // ClassifyPart sets both the kind and the file name that the two checks below read back.
    decoder.ClassifyPart(c.ContentType, c.Disposition);
    EXPECT_EQ(decoder.PartKind(), c.Kind);
    EXPECT_EQ(decoder.PartFileName(), c.FileName);
}

INSTANTIATE_TEST_SUITE_P(Values, MIMEClassify, testing::ValuesIn(ClassifyCases),
    [](const testing::TestParamInfo<TClassifyCase>& param) { return std::string(param.param.Name); });

// ---- Decoding the body

enum class TEnd { Boundary, Closing, MessageEnd };

// One part body decoded under a given transfer encoding, with the data it must give and the way it
// must end.
struct TBodyCase {
    const char* Name;
    const char* TransferEncoding;
    std::string Lines;
    // The decoded bytes; text lines keep a CR LF each, as the quoted-printable and plain cases
    // show.
    std::string Data;
    // Whether the body ended at a delimiter line, a closing line, or the end of the message or
    // stream.
    TEnd End;
    // What the source still holds after the body's end line.
    std::string Unread;
};

// Base64 drops blanks and foreign characters and lets groups run across lines. A last group of two
// or three characters still gives one or two bytes, so "QUJD" then "REV" gives five bytes, while a
// single leftover character gives none. Padding ends the data: the rest of its line and later
// lines up to the end line are dropped, but an equals sign that pads no group is skipped.
// Quoted-printable joins soft breaks and drops trailing blanks. Plain text undoes dot-stuffing,
// and an unknown encoding reads as plain.
const TBodyCase BodyCases[] = {
    {"Base64", "base64", Lines({"QUJD", "", "REVG", "--B--", "after"}), "ABCDEF", TEnd::Closing, "after\r\n"},
    {"Base64TrailingBlanks", "base64", Lines({"QUJD ", "REVG\t \t", "  ", "--B"}), "ABCDEF", TEnd::Boundary, ""},
    {"Base64ForeignCharacterInAWholeGroupLine", "Base64", Lines({"Q*UJ", "D", "--B"}), "ABC", TEnd::Boundary, ""},
    {"Base64ForeignCharacterInAnUnevenLine", "base64", Lines({"QU*JD", "--B"}), "ABC", TEnd::Boundary, ""},
    {"Base64ForeignBytesBeforePadding", "base64", Lines({"Q\x80UI=", "--B"}), "AB", TEnd::Boundary, ""},
    {"Base64LastGroupWithoutPadding", "base64", Lines({"QUJD", "RA", "--B"}), "ABCD", TEnd::Boundary, ""},
    {"Base64GarbagePassedOverInUnevenLine", "base64", Lines({"PGh0*bWw+Cg==", "--B"}), "<html>\n", TEnd::Boundary,
        ""},
    {"Base64TrailingBlanksMakingWholeGroups", "base64", Lines({"QUJD    ", "REVG", "--B"}), "ABCDEF", TEnd::Boundary,
        ""},
    {"Base64TruncatedLastLine", "base64", Lines({"QUJD", "REV", "--B"}), "ABCDE", TEnd::Boundary, ""},
    {"Base64GroupsAcrossLines", "base64", Lines({"QUJDR", "EVG", "--B--"}), "ABCDEF", TEnd::Closing, ""},
    {"Base64OneCharacterLeftOver", "base64", Lines({"QUJDR", "--B"}), "ABC", TEnd::Boundary, ""},
    {"Base64TruncatedAtMessageEnd", "base64", Lines({"QUJDREV", "."}), "ABCDE", TEnd::MessageEnd, ""},
    {"Base64PaddingEndsTheData", "base64", Lines({"QQ==QUI=", "QQ=", "=QUI=", "--B"}), "A", TEnd::Boundary, ""},
    {"Base64CharactersAfterPaddingOnItsLine", "base64", Lines({"QUI=QUJD", "--B"}), "AB", TEnd::Boundary, ""},
    {"Base64LinesAfterAPaddedLine", "base64", Lines({"QUJD", "QUI=", "QUJD", "--B--", "after"}), "ABCAB",
        TEnd::Closing, "after\r\n"},
    {"Base64PaddingAcrossLines", "base64", Lines({"QQ=", " =QUJD", "--B"}), "A", TEnd::Boundary, ""},
    {"Base64EqualsSignThatPadsNoGroupIsSkipped", "base64", Lines({"Q=UJD", "QU=JD", "--B"}), "ABCABC",
        TEnd::Boundary, ""},
    {"QuotedPrintable", "quoted-printable", Lines({"a=3Db", "", "soft=", "wrap  ", "--B"}),
        "a=b\r\n\r\nsoftwrap\r\n", TEnd::Boundary, ""},
    {"Plain", "", Lines({"x", "..", ".y", "--B x", "--B--x", "."}), "x\r\n.\r\ny\r\n--B x\r\n--B--x\r\n",
        TEnd::MessageEnd, ""},
    {"BoundaryWithTransportPadding", "", Lines({"x", "--B \t", "next"}), "x\r\n", TEnd::Boundary, "next\r\n"},
    {"ClosingWithTransportPadding", "", Lines({"x", "--B--\t ", "after"}), "x\r\n", TEnd::Closing, "after\r\n"},
    {"SourceEndsWithoutBoundary", "", Lines({"x", "y"}), "x\r\ny\r\n", TEnd::MessageEnd, ""},
    {"SourceEndsInsideBase64", "base64", Lines({"QUJD", "RA"}), "ABCD", TEnd::MessageEnd, ""},
    {"PlainWithUnknownEncoding", "x-unknown", Lines({"=41", "--b--"}), "=41\r\n", TEnd::Closing, ""},
    {"BoundaryInOtherCase", "7bit", Lines({"line", "--b", "next"}), "line\r\n", TEnd::Boundary, "next\r\n"},
    {"MessageEndInsideBase64", "base64", Lines({"QUJD", ".", "REVG"}), "ABC", TEnd::MessageEnd, "REVG\r\n"},
    {"EmptyPart", "base64", Lines({"--B"}), "", TEnd::Boundary, ""},
};

// Empty fixture binding TBodyCase to its table.
class MIMEBody : public testing::TestWithParam<TBodyCase> {};

TEST_P(MIMEBody, IsDecodedUpToItsEnd)
{
    const TBodyCase& c = GetParam();
    TIdMessage message;
    message.BoundaryStack().Push("OUTER");
    // OUTER under B lets a closing line be told apart: it pops back to OUTER, while a delimiter
    // leaves B on top.
    message.BoundaryStack().Push("B");
    TIdMessageDecoderMIME decoder(message);
    // The header only sets the transfer encoding, and the blank line after it ends the header so
    // the body lines come next.
    SetLines(decoder, Lines({std::string("Content-Transfer-Encoding: ") + c.TransferEncoding, ""}));
    decoder.ReadPartHeader();

    // DecodeBody runs the decoder over the body lines and returns the data, how the body ended,
    // what stayed unread and the decoder for a following part.
    TDecodedBody body = DecodeBody(decoder, c.Lines);
    EXPECT_EQ(body.Data, c.Data);
    EXPECT_EQ(body.MessageEnd, c.End == TEnd::MessageEnd);
    EXPECT_EQ(body.Unread, c.Unread);
    // The stack shows the end kind: only a closing line pops B.
    EXPECT_EQ(message.BoundaryStack().Top(), c.End == TEnd::Closing ? "OUTER" : "B");
    // Only a delimiter line yields a next decoder, one for a further part of B that reads a header
    // of its own, not a whole body, and has no lines yet.
    if (c.End == TEnd::Boundary) {
        auto* next = dynamic_cast<TIdMessageDecoderMIME*>(body.Next.get());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->PartBoundary(), "B");
        EXPECT_FALSE(next->WholeBodyEncoded());
        EXPECT_EQ(next->LineSource(), nullptr);
    } else {
        EXPECT_EQ(body.Next, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, MIMEBody, testing::ValuesIn(BodyCases),
    [](const testing::TestParamInfo<TBodyCase>& param) { return std::string(param.param.Name); });

// An empty pending first line is still the first line of the body: decoded as quoted-printable it
// gives a CR LF before "abc=" is joined by its soft break to "def".
TEST(MIMEBody, PendingFirstLineIsDecodedFirstEvenWhenEmpty)
{
    TIdMessage message;
    // Setting the encoding on the message and passing a pending first line below make this a
    // whole-body decoder.
    message.SetContentTransferEncoding("quoted-printable");
    TIdMessageDecoderMIME decoder(message, "");
    decoder.ReadPartHeader();
    TDecodedBody body = DecodeBody(decoder, Lines({"abc=", "def", "."}));
    EXPECT_EQ(body.Data, "\r\nabcdef\r\n");
    EXPECT_TRUE(body.MessageEnd);
}

// ---- Whole messages

// Each part as its kind, file name and data: "text=data", "name=data".
std::vector<std::string> PartTexts(const std::vector<TReadPart>& parts)
{
    // One string per part, in the order the parts were read.
    std::vector<std::string> texts;
    for (const TReadPart& part : parts)
        texts.push_back((part.Kind == TIdPartKind::pkText ? std::string("text") : part.FileName) + "=" + part.Data);
    return texts;
}

// A message read whole: its parts as PartTexts gives them, and the lines left
// in its body; no boundary stays held.
struct TReadCase {
    // Label for the test name.
    const char* Name;
    // The whole message text, its header included, ending at the "." line.
    std::string Text;
    std::vector<std::string> Parts;
    // The message body text expected after reading: preamble, blank lines between parts and
    // epilogue.
    std::string Body;
};

// Shared by four tables instantiated further down under their own prefixes.
class MessageParts : public testing::TestWithParam<TReadCase> {};

TEST_P(MessageParts, AreReadWhole)
{
    const TReadCase& c = GetParam();
    TIdMessage message;
    EXPECT_EQ(PartTexts(ReadMessageText(message, c.Text)), c.Parts);
    EXPECT_EQ(message.Body().Text(), c.Body);
    // Each table case must leave no boundary on the stack, so every multipart it opens must be
    // popped by the end.
    EXPECT_EQ(message.BoundaryStack().Count(), 0);
}

// Names each MessageParts instance after its case, for the several tables that use this fixture.
std::string ReadCaseName(const testing::TestParamInfo<TReadCase>& param)
{
    return param.param.Name;
}

// Preamble and epilogue go into the message body, not into any part; the text part keeps a CR LF
// after each line with its dot-stuffing undone, and the base64 part decodes to bytes with no line
// end.
TEST(MIMEMessage, PartsBetweenPreambleAndEpilogue)
{
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=\"XyZ\"", "", "preamble", "--XyZ",
            "Content-Type: text/plain", "", "Hello", "..dots", "--XyZ",
            "Content-Type: application/octet-stream; name=\"a.bin\"", "Content-Transfer-Encoding: base64", "",
            "QUJD", "--XyZ--", "epilogue", "."}));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].Kind, TIdPartKind::pkText);
    EXPECT_EQ(parts[0].ContentType, "text/plain");
    EXPECT_EQ(parts[0].Data, "Hello\r\n.dots\r\n");
    EXPECT_EQ(parts[1].Kind, TIdPartKind::pkAttachment);
    EXPECT_EQ(parts[1].FileName, "a.bin");
    EXPECT_EQ(parts[1].ContentTransfer, "base64");
    EXPECT_EQ(parts[1].Data, "ABC");
    EXPECT_EQ(message.Body().Text(), Lines({"preamble", "epilogue"}));
}

// An 8bit encoding on the multipart makes no whole-body part, so the part's own header is read;
// its name parameter makes the text/plain part an attachment, whose data then has no trailing line
// end.
TEST(MIMEMessage, MultipartWithEightBitEncodingReadsEveryPartHeader)
{
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=b", "Content-Transfer-Encoding: 8bit", "", "--b",
            "Content-Type: text/plain; name=t.txt", "", "x", "--b--", "."}));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Kind, TIdPartKind::pkAttachment);
    EXPECT_EQ(parts[0].FileName, "t.txt");
    EXPECT_EQ(parts[0].Data, "x");
}

// ---- Line ends of attachments

struct TLineEndCase {
    // Label for the test name.
    const char* Name;
    // The part's header lines; the test adds the blank line that ends them.
    std::string PartHeader;
    std::string BodyLines;
    std::string End; // the lines after the part's body, up to the end line
    // The kind the part must be read as.
    TIdPartKind Kind;
    // The decoded data of the first part.
    std::string Data;
};

// The line end before a delimiter or closing line belongs to that line, not to an attachment, so
// "one" and "two" read as "one", CR LF, "two"; an empty last line still leaves one CR LF, and a
// quoted-printable soft break at the end leaves none. A text part instead keeps a CR LF after
// every line, as the last two cases show.
const TLineEndCase LineEndCases[] = {
    {"PlainAttachmentEndsWithItsLastLine", Lines({"Content-Type: text/plain; name=a.txt"}), Lines({"one", "two"}),
        Lines({"--b--"}), TIdPartKind::pkAttachment, "one\r\ntwo"},
    {"EmptyLastLineOfAnAttachmentIsKept", Lines({"Content-Disposition: attachment"}), Lines({"one", ""}), Lines({"--b--"}),
        TIdPartKind::pkAttachment, "one\r\n"},
    {"AttachmentBeforeAnotherPart", Lines({"Content-Disposition: attachment"}), Lines({"one"}), Lines({"--b", "", "next", "--b--"}),
        TIdPartKind::pkAttachment, "one"},
    {"AttachmentEndedByTheMessageEnd", Lines({"Content-Disposition: attachment"}), Lines({"one"}), "",
        TIdPartKind::pkAttachment, "one"},
    {"QuotedPrintableAttachment",
        Lines({"Content-Type: application/octet-stream; name=q.bin", "Content-Transfer-Encoding: quoted-printable"}),
        Lines({"a=3Db", "soft=", "end=20"}), Lines({"--b--"}), TIdPartKind::pkAttachment, "a=b\r\nsoftend "},
    {"QuotedPrintableAttachmentEndingInASoftBreak",
        Lines({"Content-Disposition: attachment", "Content-Transfer-Encoding: quoted-printable"}), Lines({"abc="}),
        Lines({"--b--"}), TIdPartKind::pkAttachment, "abc"},
    {"TextPartKeepsALineEndAfterEveryLine", Lines({"Content-Type: text/plain"}), Lines({"one", "two"}), Lines({"--b--"}),
        TIdPartKind::pkText, "one\r\ntwo\r\n"},
    {"QuotedPrintableTextPartKeepsItsLineEnds", Lines({"Content-Transfer-Encoding: quoted-printable"}),
        Lines({"a=3Db"}), Lines({"--b--"}), TIdPartKind::pkText, "a=b\r\n"},
};

// Empty fixture binding TLineEndCase to its table.
class AttachmentLineEnds : public testing::TestWithParam<TLineEndCase> {};

TEST_P(AttachmentLineEnds, BelongToTheBoundary)
{
    const TLineEndCase& c = GetParam();
    TIdMessage message;
    // The message is built as a multipart whose first part is the case's part, followed by a blank
    // line, the body, the end lines and the message end line; with an empty End the "." line ends
    // the part.
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b"}) + c.PartHeader + "\r\n" + c.BodyLines + c.End
            + Lines({"."}));
    // Only the first part is checked, though cases such as the one with another part after it give
    // more.
    ASSERT_GE(parts.size(), 1u);
    EXPECT_EQ(parts[0].Kind, c.Kind);
    EXPECT_EQ(parts[0].Data, c.Data);
}

INSTANTIATE_TEST_SUITE_P(Parts, AttachmentLineEnds, testing::ValuesIn(LineEndCases),
    [](const testing::TestParamInfo<TLineEndCase>& param) { return std::string(param.param.Name); });

// A message whose own header names base64 is read as one attachment: it takes its file name from
// the message header, yet shows no content type or transfer encoding of its own, and no line is
// left in the message body.
TEST(MIMEMessage, WholeEncodedBodyGivesAPartWithoutHeaderValues)
{
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64",
            "Content-Disposition: attachment; filename=\"x.bin\"", "", "QUJD", "REVG", "."}));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Kind, TIdPartKind::pkAttachment);
    EXPECT_EQ(parts[0].FileName, "x.bin");
    EXPECT_EQ(parts[0].ContentType, "");
    EXPECT_EQ(parts[0].ContentTransfer, "");
    EXPECT_EQ(parts[0].Data, "ABCDEF");
    EXPECT_EQ(message.Body().Count(), 0);
}

// A message that is itself the attachment has no boundary to give its last
// line end to.
const TReadCase WholeBodyCases[] = {
    {"QuotedPrintableAttachmentKeepsItsLastLineEnd",
        Lines({"Content-Type: application/octet-stream; name=a.bin", "Content-Transfer-Encoding: quoted-printable", "",
            "a", "b", "."}),
        {"a.bin=a\r\nb\r\n"}, ""},
    {"SoftBreakAtTheEndLeavesNoLineEnd",
        Lines({"Content-Type: application/octet-stream; name=a.bin", "Content-Transfer-Encoding: quoted-printable", "",
            "a", "b=", "."}),
        {"a.bin=a\r\nb"}, ""},
    {"EmptyLastLineIsALineEndOfItsOwn",
        Lines({"Content-Disposition: attachment; filename=a.txt", "Content-Transfer-Encoding: quoted-printable", "",
            "a", "", "."}),
        {"a.txt=a\r\n\r\n"}, ""},
    {"QuotedPrintableText",
        Lines({"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "", "a=3Db", "."}),
        {"text=a=b\r\n"}, ""},
};

// Whole-body cases: with no boundary after the last line, the final line end stays in the
// attachment's data.
INSTANTIATE_TEST_SUITE_P(WholeBody, MessageParts, testing::ValuesIn(WholeBodyCases), ReadCaseName);

// Each nested multipart shows up as a part of its own ahead of its children, which is why the
// plain text is the second part and the HTML the fourth; the attachment after the inner closing
// lines must still be found.
TEST(MIMEMessage, PartsAfterANestedMultipartClosesAreFound)
{
    // mixed { alternative { text, related { html, image } }, attachment }
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=A", "", "--A",
            "Content-Type: multipart/alternative; boundary=B", "", "--B", "Content-Type: text/plain", "", "text",
            "--B", "Content-Type: multipart/related; boundary=C", "", "--C", "Content-Type: text/html", "",
            "<p>html</p>", "--C", "Content-Type: image/png; name=i.png", "Content-Transfer-Encoding: base64", "",
            "iVBO", "--C--", "--B--", "--A", "Content-Type: application/pdf", "Content-Disposition: attachment; "
            "filename=d.pdf", "Content-Transfer-Encoding: base64", "", "JVBE", "--A--", "."}));
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[1].Data, "text\r\n");
    EXPECT_EQ(parts[3].Data, "<p>html</p>\r\n");
    EXPECT_EQ(parts[4].FileName, "i.png");
    EXPECT_EQ(parts[5].FileName, "d.pdf");
    EXPECT_EQ(parts[5].Data, "%PD");
    EXPECT_EQ(message.Body().Text(), "");
    // Checking the count of Boundaries rather than the stack's own count gives the same
    // expectation through the listing.
    EXPECT_EQ(message.BoundaryStack().Boundaries().Count(), 0);
}

// The closing line of R comes after the closing line of A, between parts, so CloseMultipartsAt
// must pop R there; the blank lines beside it become the two empty lines of the message body.
TEST(MIMEMessage, ParentClosingLineOutsideAPartEndsTheParent)
{
    // mixed { related { alternative { text, html } }, attachment }: the
    // related closing line comes after the alternative one, outside any part.
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M", "Content-Type: multipart/related; boundary=R",
            "", "--R", "Content-Type: multipart/alternative; boundary=A", "", "--A", "Content-Type: text/plain", "",
            "text", "--A", "Content-Type: text/html", "", "<p>html</p>", "--A--", "", "--R--", "", "--M",
            "Content-Type: application/pdf", "Content-Transfer-Encoding: base64", "", "JVBE", "--M--", "."}));
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[4].Kind, TIdPartKind::pkAttachment);
    EXPECT_EQ(parts[4].Data, "%PD");
    EXPECT_EQ(message.Body().Text(), Lines({"", ""}));
    EXPECT_EQ(message.BoundaryStack().Count(), 0);
}

// A closing line of M before M's first part is taken as structure but pops nothing, so the part
// after it is read and nothing reaches the message body.
TEST(MIMEMessage, StrayClosingLineBeforeTheFirstPartChangesNothing)
{
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M--", "--M", "Content-Type: text/plain", "", "x",
            "--M--", "."}));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Data, "x\r\n");
    EXPECT_EQ(message.Body().Text(), "");
}

// ---- The delimiter of an outer boundary inside a multipart that was never closed

// The text part is the one before the last; the last is the attachment.
struct TOuterDelimiterCase {
    // Label for the test name.
    const char* Name;
    // The whole message text.
    std::string Text;
    // Number of parts expected; at least two, since the test reads the two last ones.
    size_t Parts;
};

// In both cases a multipart is left unclosed and the delimiter of M ends it; the attachment after
// that must still belong to M.
const TOuterDelimiterCase OuterDelimiterCases[] = {
    // mixed { related { alternative { text } } (never closed), attachment }:
    // the delimiter, outside any part, starts the next part of its boundary.
    {"OutsideAPartStartsThePartOfItsBoundary",
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M", "Content-Type: multipart/related; boundary=R",
            "", "--R", "Content-Type: multipart/alternative; boundary=A", "", "--A", "Content-Type: text/plain", "",
            "text", "--A--", "--M", "Content-Type: application/pdf", "Content-Transfer-Encoding: base64", "", "JVBE",
            "--M--", "."}),
        4},
    // mixed { alternative { text } (never closed), attachment }: inside a
    // part, the delimiter ends it and starts the outer's next part.
    {"InsideAPartEndsIt",
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M",
            "Content-Type: multipart/alternative; boundary=A", "", "--A", "Content-Type: text/plain", "", "text", "--M",
            "Content-Type: application/pdf", "Content-Transfer-Encoding: base64", "", "JVBE", "--M--", "."}),
        3},
};

// Empty fixture binding TOuterDelimiterCase to its table.
class OuterDelimiter : public testing::TestWithParam<TOuterDelimiterCase> {};

TEST_P(OuterDelimiter, StartsTheOuterPart)
{
    const TOuterDelimiterCase& c = GetParam();
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message, c.Text);
    ASSERT_EQ(parts.size(), c.Parts);
    // The text part sits right before the attachment in both cases, whatever number of container
    // parts came first.
    EXPECT_EQ(parts[c.Parts - 2].Data, "text\r\n");
    EXPECT_EQ(parts[c.Parts - 1].Kind, TIdPartKind::pkAttachment);
    EXPECT_EQ(parts[c.Parts - 1].Data, "%PD");
    EXPECT_EQ(message.Body().Text(), "");
    // The delimiter of M must also have dropped the unclosed boundaries above it, or they would
    // still be held here.
    EXPECT_EQ(message.BoundaryStack().Count(), 0);
}

// Instances named by each case's Name.
INSTANTIATE_TEST_SUITE_P(Messages, OuterDelimiter, testing::ValuesIn(OuterDelimiterCases),
    [](const testing::TestParamInfo<TOuterDelimiterCase>& param) { return std::string(param.param.Name); });

// A multipart never closed ends at the delimiter of the boundary around it,
// and so its boundary is an ordinary text in the parts after that.
const TReadCase NeverClosedCases[] = {
    // mixed { alternative { text } (never closed), text }: the delimiter
    // ends the inner text part.
    {"OuterDelimiterInsideAPart",
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M",
            "Content-Type: multipart/alternative; boundary=A", "", "--A", "Content-Type: text/plain", "", "text", "--M",
            "Content-Type: text/plain", "", "x", "--A", "--A--", "y", "--M--", "."}),
        {"text=", "text=text\r\n", "text=x\r\n--A\r\n--A--\r\ny\r\n"}, ""},
    // mixed { related { alternative { text } } (never closed), text }: the
    // delimiter stands outside any part.
    {"OuterDelimiterOutsideAPart",
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M", "Content-Type: multipart/related; boundary=R",
            "", "--R", "Content-Type: multipart/alternative; boundary=A", "", "--A", "Content-Type: text/plain", "",
            "text", "--A--", "--M", "Content-Type: text/plain", "", "x", "--R", "--R--", "y", "--M--", "."}),
        {"text=", "text=", "text=text\r\n", "text=x\r\n--R\r\n--R--\r\ny\r\n"}, ""},
};

// Once the outer delimiter has ended a multipart, its boundary's lines in later parts are plain
// text lines of those parts.
INSTANTIATE_TEST_SUITE_P(NeverClosedMultipart, MessageParts, testing::ValuesIn(NeverClosedCases), ReadCaseName);

// The first case traced: "--X--" is the delimiter of "X--", "--X----" closes it, then "--X" starts
// the attachment and "--X--" closes X. In the second, boundaries "a b " and "in " ending in a
// blank match delimiter lines with or without that blank.
const TReadCase BoundaryTextCases[] = {
    // mixed X { alternative "X--" { text }, attachment }: "--X--" is the
    // inner delimiter, not the outer closing line.
    {"InnerBoundaryThatIsTheOuterOnePlusHyphens",
        Lines({"Content-Type: multipart/mixed; boundary=X", "", "--X",
            "Content-Type: multipart/alternative; boundary=\"X--\"", "", "--X--", "Content-Type: text/plain", "",
            "inner", "--X----", "--X", "Content-Type: application/pdf; name=d.pdf", "Content-Transfer-Encoding: base64",
            "", "JVBE", "--X--", "epilogue", "."}),
        {"text=", "text=inner\r\n", "d.pdf=%PD"}, Lines({"epilogue"})},
    // The delimiter lines' padding stands where the parameter's last blanks do.
    {"QuotedBoundaryEndingInBlanks",
        Lines({"Content-Type: multipart/mixed; boundary=\"a b \"", "", "--a b ", "Content-Type: application/pdf",
            "Content-Transfer-Encoding: base64", "", "JVBE", "--a b", "Content-Type: multipart/alternative; boundary=\"in \"",
            "", "--in", "Content-Type: text/plain", "", "x", "--in--", "--a b--", "epilogue", "."}),
        {"=%PD", "text=", "text=x\r\n"}, Lines({"epilogue"})},
};

// Instances named through ReadCaseName.
INSTANTIATE_TEST_SUITE_P(BoundaryText, MessageParts, testing::ValuesIn(BoundaryTextCases), ReadCaseName);

// Boundaries given in the extended form, one with an empty charset and one split into numbered
// pieces with a percent escape, must match the delimiter lines "--outer" and "--inner".
TEST(MIMEMessage, BoundaryInItsExtendedForm)
{
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary*=''outer", "", "--outer",
            "Content-Type: multipart/alternative; boundary*0=in; boundary*1*=%6Eer", "", "--inner",
            "Content-Type: text/plain", "", "text", "--inner--", "--outer--", "."}));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].Data, "text\r\n");
    EXPECT_EQ(message.Body().Text(), "");
}

// A boundary parameter on a text part is not pushed, so "--M" still ends that part and the GIF
// attachment after it is read.
TEST(MIMEMessage, BoundaryOnATextPartDoesNotSwallowTheNextParts)
{
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M", "Content-Type: text/plain; boundary=T", "",
            "x", "--M", "Content-Type: image/gif", "Content-Transfer-Encoding: base64", "", "R0lG", "--M--", "."}));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].Data, "x\r\n");
    EXPECT_EQ(parts[1].Kind, TIdPartKind::pkAttachment);
    EXPECT_EQ(parts[1].Data, "GIF");
}

// ---- Parts of header lines and no body

const TReadCase HeaderOnlyCases[] = {
    {"DelimiterEndsTheHeader",
        Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain; name=\"empty.txt\"",
            "--b", "Content-Type: application/octet-stream; name=\"f.bin\"", "Content-Transfer-Encoding: base64", "",
            "QUJD", "--b--", "."}),
        {"empty.txt=", "f.bin=ABC"}, ""},
    {"ClosingLineEndsTheHeader",
        Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain; name=\"empty.txt\"",
            "--b--", "epilogue", "."}),
        {"empty.txt="}, Lines({"epilogue"})},
    {"DelimiterLinesInARowBeginOnePart",
        Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/x-one", "", "one", "--b",
            "--B", "--b \t", "Content-Type: text/x-two", "", "two", "--b--", "."}),
        {"text=one\r\n", "text=two\r\n"}, ""},
    {"OuterDelimiterEndsAnInnerPartHeader",
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M", "Content-Type: multipart/alternative; boundary=A",
            "", "--A", "Content-Type: text/plain", "--M", "Content-Type: application/pdf; name=d.pdf",
            "Content-Transfer-Encoding: base64", "", "JVBE", "--M--", "."}),
        {"text=", "text=", "d.pdf=%PD"}, ""},
};

// Header-only parts: a delimiter or closing line right after a part header gives a part with empty
// data; several delimiter lines in a row begin only one part.
INSTANTIATE_TEST_SUITE_P(HeaderOnlyPart, MessageParts, testing::ValuesIn(HeaderOnlyCases), ReadCaseName);

// Trailing blanks and tabs after the delimiter and after the closing line are transport padding;
// both lines still act as structure, and only the epilogue reaches the message body.
TEST(MIMEMessage, BoundaryLinesWithTransportPadding)
{
    TIdMessage message;
    std::vector<TReadPart> parts = ReadMessageText(message,
        Lines({"Content-Type: multipart/mixed; boundary=M", "", "--M \t", "Content-Type: application/pdf",
            "Content-Transfer-Encoding: base64", "", "JVBE", "--M-- ", "epilogue", "."}));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Data, "%PD");
    EXPECT_EQ(message.Body().Text(), Lines({"epilogue"}));
}

// ---- The runs of a file name

struct TNameRunsCase {
    // Label for the test name.
    const char* Name;
    // The whole message text.
    std::string Message;
    // The file name the first attachment must carry.
    std::string FileName;
    // Each run as its charset in brackets, empty for undeclared bytes, and its bytes.
    std::vector<std::string> Runs;
};

// Builds a multipart whose first part is text and whose second is a base64 part with the given
// header line, so the first attachment found is always that second part.
std::string WithAttachment(std::string_view partHeader)
{
    // The second Lines call begins with the given header line; a header text holding its own CR
    // LF, as one case does, adds a further header line.
    return Lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain", "", "x", "--b"})
        + Lines({partHeader, "Content-Transfer-Encoding: base64", "", "QUJD", "--b--", "."});
}

// Each run shows the charset the bytes came from, taken from an encoded word or from the extended
// form's charset; pieces of an extended value all take the first piece's charset, and bytes with
// no charset form an empty-bracket run. A uuencoded part has no header, so its whole name is one
// undeclared run even when it looks like an encoded word.
const TNameRunsCase NameRunsCases[] = {
    {"WordsOfTwoCharsets",
        WithAttachment("Content-Disposition: attachment; filename=\"=?ISO-8859-1?Q?Lef=E8vre?= "
                       "=?UTF-8?Q?S=C3=B8rensen?=.txt\""),
        "Lef\xE8vreS\xC3\xB8rensen.txt", {"[ISO-8859-1]Lef\xE8vre", "[UTF-8]S\xC3\xB8rensen", "[].txt"}},
    // The message keeps a KOI8-R word undecoded; the window still shows it from its charset.
    {"WordOfACharsetTheMessageKeepsEncoded", WithAttachment("Content-Type: application/pdf; name=\"=?KOI8-R?B?8NLJ18XU?=.pdf\""),
        "=?KOI8-R?B?8NLJ18XU?=.pdf", {"[KOI8-R]\xF0\xD2\xC9\xD7\xC5\xD4", "[].pdf"}},
    {"ExtendedValueWithLanguage", WithAttachment("Content-Disposition: attachment; filename*=ISO-8859-2'cs'p%F8%EDloha.pdf"),
        "p\xF8\xEDloha.pdf", {"[ISO-8859-2]p\xF8\xEDloha.pdf"}},
    {"ExtendedPiecesTakeTheCharsetOfTheFirst",
        WithAttachment("Content-Disposition: attachment; filename*1*=%E8vre.txt; filename*0*=ISO-8859-1''Lef"),
        "Lef\xE8vre.txt", {"[ISO-8859-1]Lef\xE8vre.txt"}},
    {"ExtendedValueWithoutCharset", WithAttachment("Content-Disposition: attachment; filename*=''caf%C3%A9.txt"),
        "caf\xC3\xA9.txt", {"[]caf\xC3\xA9.txt"}},
    {"UndeclaredEightBitBytes", WithAttachment("Content-Disposition: attachment; filename=\"caf\xE9.txt\""),
        "caf\xE9.txt", {"[]caf\xE9.txt"}},
    // The same choice of parameter as the file name's: an empty filename gives way to the name.
    {"EmptyFileNameGivesWayToTheName",
        WithAttachment("Content-Type: application/pdf; name=\"=?ISO-8859-1?Q?r=E9sum=E9?=.pdf\"\r\n"
                       "Content-Disposition: attachment; filename=\"\""),
        "r\xE9sum\xE9.pdf", {"[ISO-8859-1]r\xE9sum\xE9", "[].pdf"}},
    // A uuencoded part has no header: its name, encoded word or not, is undeclared bytes.
    {"UuencodedName", Lines({"Subject: uu", "", "begin 644 =?ISO-8859-1?Q?caf=E9?=.txt", "#86)C", "`", "end", "."}),
        "=?ISO-8859-1?Q?caf=E9?=.txt", {"[]=?ISO-8859-1?Q?caf=E9?=.txt"}},
};

// Empty fixture binding TNameRunsCase to its table.
class FileNameRuns : public testing::TestWithParam<TNameRunsCase> {};

TEST_P(FileNameRuns, FollowTheParameterTheNameCameFrom)
{
    const TNameRunsCase& c = GetParam();
    TIdMessage message;
    // Only the part list matters here, so the result of ReadMessageText is not kept.
    ReadMessageText(message, c.Message);
    const TIdAttachment* attachment = nullptr;
    // The loop stops at the first part that is a TIdAttachment; text parts come back as null from
    // the cast and are passed over.
    for (int k = 0; k < message.PartList().ItemCount() && attachment == nullptr; ++k)
        attachment = dynamic_cast<const TIdAttachment*>(&message.PartList().PartAt(k));
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->PartFileName(), c.FileName);
    std::vector<std::string> runs;
    // PartFileNameRuns splits the attachment's file name into runs, each marked as encoded with a
    // charset or as undeclared bytes.
    for (const THeaderTextRun& run : PartFileNameRuns(*attachment))
        runs.push_back((run.Encoded ? "[" + run.Charset + "]" : "[]") + run.Bytes);
    EXPECT_EQ(runs, c.Runs);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameRuns, testing::ValuesIn(NameRunsCases),
    [](const testing::TestParamInfo<TNameRunsCase>& param) { return std::string(param.param.Name); });

// Without a name there are no runs. A name set directly, which no parameter gave, is one
// undeclared run of its bytes, even though the content type holds a name parameter that differs
// from it.
TEST(FileNameRuns, ANameThatNoParameterGaveIsUndeclaredBytes)
{
    TIdMessage message;
    auto& attachment = message.PartList().Add<TIdAttachment>();
    EXPECT_TRUE(PartFileNameRuns(attachment).empty());
    attachment.SetContentType("application/pdf; name=\"=?ISO-8859-1?Q?a=E9?=.pdf\"");
    attachment.SetPartFileName("b.pdf");
    ASSERT_EQ(PartFileNameRuns(attachment).size(), 1u);
    EXPECT_FALSE(PartFileNameRuns(attachment)[0].Encoded);
    EXPECT_EQ(PartFileNameRuns(attachment)[0].Bytes, "b.pdf");
}

} // namespace
