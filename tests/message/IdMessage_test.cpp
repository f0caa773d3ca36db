/*
 * Tests the message model: the fields of TIdMessage and which of them the reset calls keep, the
 * part list with its text parts and attachments, attachment data files on disk, the stack of MIME
 * boundaries, and the parsing of content-type parameters and priority texts. Most tests build a
 * fresh TIdMessage and work through its PartList, whose Add<T> makes a part and returns a
 * reference that the test keeps using. The table tests pair each input text with its expected
 * result and give every row a name, so a failing row shows which input broke.
 */
#include "IdMessage.h"

#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessageCoder.h"

#include "../support/TestFolder.h"
#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// Builds a TStringList in the given order, for passing lines to setters and part constructors.
TStringList Lines(std::initializer_list<const char*> texts)
{
    TStringList list;
    for (const char* text : texts)
        list.Add(text);
    return list;
}

TEST(MessageTest, NewMessageIsEmpty)
{
    TIdMessage message;
    // A new message has no date and is marked to take the current time. MIME is the default
    // encoding, and its attachment encoder is the one the registry finds under "MIME".
    EXPECT_TRUE(message.UseNowForDate());
    EXPECT_EQ(message.Date(), 0.0);
    EXPECT_EQ(message.Priority(), TIdMessagePriority::mpNormal);
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::meMIME);
    EXPECT_EQ(message.AttachmentEncoding(), "MIME");
    EXPECT_EQ(message.PartList().AttachmentEncoderInfo(), &TIdMessageEncoderList::FindEncoderInfo("MIME"));
    EXPECT_EQ(message.PartList().ItemCount(), 0);
    EXPECT_EQ(message.PartList().CountOfAttachments(), 0);
    EXPECT_EQ(message.PartList().CountOfRelatedParts(), 0);
    EXPECT_EQ(message.PartList().CountOfTextParts(), 0);
    EXPECT_EQ(message.MessageId(), "");
    EXPECT_EQ(message.Subject(), "");
    EXPECT_EQ(message.From().Text(), "");
    EXPECT_EQ(message.Recipients().Count(), 0);
    EXPECT_EQ(message.HeaderLines().Count(), 0);
    EXPECT_EQ(message.Body().Count(), 0);
    EXPECT_EQ(message.BoundaryStack().Boundaries().Count(), 0);
    EXPECT_FALSE(message.NoDecode());
    EXPECT_FALSE(message.NoEncode());
    EXPECT_FALSE(message.OnInitializeISO());
}

TEST(MessageTest, ResetContentsClearsFieldsButKeepsIdAndSettings)
{
    TIdMessage message;
    message.SetMessageId("<id@host>");
    message.SetEncoding(TIdMessageEncoding::meUU);
    message.SetNoDecode(true);
    message.SetNoEncode(true);
    message.SetTag(1234);
    message.SetName("listed");
    message.SetSubject("s");
    message.SetOrganization("o");
    message.SetReferences("r");
    message.SetContentType("text/plain; charset=x");
    message.SetCharSet("X");
    message.SetContentTransferEncoding("base64");
    message.SetContentDisposition("inline");
    message.SetDate(40000.5);
    message.SetPriority(TIdMessagePriority::mpLowest);
    message.From().SetText("A <a@h>");
    message.Sender().SetText("s@h");
    message.ReceiptRecipient().SetText("r@h");
    message.Recipients().SetListText("b@h");
    message.CCList().SetListText("c@h");
    message.BccList().SetListText("d@h");
    message.ReplyTo().SetListText("e@h");
    message.NewsGroups().Add("comp.lang");
    message.HeaderLines().Add("Subject: s");
    message.ExtraHeaders().Add("X-A: b");
    message.BoundaryStack().Push("B");
    message.Body().Add("body");
    message.PartList().Add<TIdText>();

    // Every field was set first, so the checks below show what survives. The message id, encoding
    // with its attachment encoder, the no-decode and no-encode flags, tag and name all stay. All
    // header, address, body and part contents are cleared, and the date goes back to now.
    message.ResetContents();

    EXPECT_EQ(message.MessageId(), "<id@host>");
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::meUU);
    // Setting meUU also selected "UUE" as the attachment encoding, and ResetContents keeps that
    // choice.
    EXPECT_EQ(message.AttachmentEncoding(), "UUE");
    EXPECT_TRUE(message.NoDecode());
    EXPECT_TRUE(message.NoEncode());
    EXPECT_EQ(message.Tag(), 1234);
    EXPECT_EQ(message.Name(), "listed");
    EXPECT_EQ(message.Subject(), "");
    EXPECT_EQ(message.Organization(), "");
    EXPECT_EQ(message.References(), "");
    EXPECT_EQ(message.ContentType(), "");
    EXPECT_EQ(message.CharSet(), "");
    EXPECT_EQ(message.ContentTransferEncoding(), "");
    EXPECT_EQ(message.ContentDisposition(), "");
    EXPECT_TRUE(message.UseNowForDate());
    EXPECT_EQ(message.Priority(), TIdMessagePriority::mpNormal);
    EXPECT_EQ(message.From().Address(), "");
    EXPECT_EQ(message.From().Name(), "");
    EXPECT_EQ(message.Sender().Text(), "");
    EXPECT_EQ(message.ReceiptRecipient().Text(), "");
    EXPECT_EQ(message.Recipients().Count(), 0);
    EXPECT_EQ(message.CCList().Count(), 0);
    EXPECT_EQ(message.BccList().Count(), 0);
    EXPECT_EQ(message.ReplyTo().Count(), 0);
    EXPECT_EQ(message.NewsGroups().Count(), 0);
    EXPECT_EQ(message.HeaderLines().Count(), 0);
    EXPECT_EQ(message.ExtraHeaders().Count(), 0);
    EXPECT_EQ(message.BoundaryStack().Boundaries().Count(), 0);
    EXPECT_EQ(message.Body().Count(), 0);
    EXPECT_EQ(message.PartList().ItemCount(), 0);
}

TEST(MessageTest, ResetHeaderFieldsLeavesBodyAndParts)
{
    TIdMessage message;
    message.Body().Add("body");
    message.PartList().Add<TIdText>();
    message.SetSubject("s");
    // Clears only the header fields. The body line and the part stay.
    message.ResetHeaderFields();
    EXPECT_EQ(message.Subject(), "");
    EXPECT_EQ(message.Body().Count(), 1);
    EXPECT_EQ(message.PartList().ItemCount(), 1);
}

TEST(MessageTest, UseNowForDateWritesZeroWhateverIsWritten)
{
    TIdMessage message;
    // Setting a date clears UseNowForDate. Writing UseNowForDate, even as false, sets the date to
    // zero, and a zero date reads back as use-now.
    message.SetDate(38000.25);
    EXPECT_FALSE(message.UseNowForDate());
    message.SetUseNowForDate(false);
    EXPECT_EQ(message.Date(), 0.0);
    EXPECT_TRUE(message.UseNowForDate());
}

TEST(MessageTest, EncodingSelectsAttachmentEncoder)
{
    TIdMessage message;
    message.SetEncoding(TIdMessageEncoding::meUU);
    EXPECT_EQ(message.AttachmentEncoding(), "UUE");
    EXPECT_EQ(message.PartList().AttachmentEncoderInfo(), &TIdMessageEncoderList::FindEncoderInfo("UUE"));
    message.SetEncoding(TIdMessageEncoding::meMIME);
    EXPECT_EQ(message.AttachmentEncoding(), "MIME");
    // An attachment encoding can be set by name in any case. The given text is kept as written,
    // the encoder registered as XXE is selected, and Encoding stays as it was.
    message.SetAttachmentEncoding("xxe");
    EXPECT_EQ(message.AttachmentEncoding(), "xxe");
    EXPECT_EQ(message.PartList().AttachmentEncoderInfo(), &TIdMessageEncoderList::FindEncoderInfo("XXE"));
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::meMIME);
}

TEST(MessageTest, UnknownAttachmentEncodingChangesNothing)
{
    TIdMessage message;
    TIdMessageEncoderInfo* before = message.PartList().AttachmentEncoderInfo();
    try {
        // An unknown name throws and leaves both the encoding name and the encoder info unchanged.
        message.SetAttachmentEncoding("BinHex");
        FAIL() << "unknown encoder accepted";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Message encoder not found: BinHex");
    }
    EXPECT_EQ(message.AttachmentEncoding(), "MIME");
    EXPECT_EQ(message.PartList().AttachmentEncoderInfo(), before);
}

TEST(MessageTest, ListWritersCopyIntoTheMessagesOwnLists)
{
    TIdMessage message;
    const TStringList* body = &message.Body();
    TStringList given = Lines({"one", "two"});
    // The setters copy into the message's own lists. The Body object keeps its address, and adding
    // to the given list afterwards does not reach the message.
    message.SetBody(given);
    message.SetNewsGroups(given);
    message.SetExtraHeaders(Lines({"X-A: 1"}));
    given.Add("three");
    EXPECT_EQ(&message.Body(), body);
    EXPECT_EQ(message.Body().Text(), "one\r\ntwo\r\n");
    EXPECT_EQ(message.NewsGroups().Count(), 2);
    EXPECT_EQ(message.ExtraHeaders().HeaderValue("X-A"), "1");
}

TEST(MessageTest, CallInitializeIsoHandsValuesToHandler)
{
    TIdMessage message;
    TTransfer transfer = TTransfer::bit8;
    char letter = 'B';
    std::string charset = "ISO-8859-1";
    // With no handler set, CallInitializeISO leaves all three arguments as they were.
    message.CallInitializeISO(transfer, letter, charset);
    EXPECT_EQ(transfer, TTransfer::bit8);
    EXPECT_EQ(letter, 'B');
    EXPECT_EQ(charset, "ISO-8859-1");

    // The handler receives the caller's variables by reference and may change all three of them.
    message.SetOnInitializeISO([](TTransfer& t, char& l, std::string& c) {
        EXPECT_EQ(c, "ISO-8859-1");
        t = TTransfer::iso2022jp;
        l = 'Q';
        c = "ISO-2022-JP";
    });
    message.CallInitializeISO(transfer, letter, charset);
    EXPECT_EQ(transfer, TTransfer::iso2022jp);
    EXPECT_EQ(letter, 'Q');
    EXPECT_EQ(charset, "ISO-2022-JP");
}

TEST(MessageTest, EnumerationsAreOneByteInDeclaredOrder)
{
    // Each enumeration fits in one byte, and the checks pin the position of a later member.
    static_assert(sizeof(TIdMessagePriority) == 1 && sizeof(TIdMessageEncoding) == 1 && sizeof(TTransfer) == 1);
    EXPECT_EQ(static_cast<int>(TIdMessagePriority::mpLowest), 4);
    EXPECT_EQ(static_cast<int>(TIdMessageEncoding::meUU), 1);
    EXPECT_EQ(static_cast<int>(TTransfer::iso2022jp), 2);
}

// ---------------------------------------------------------------- the parts

TEST(PartsTest, RecountCountsKindsAndRelatedParts)
{
    TIdMessage message;
    TIdMessageParts& parts = message.PartList();
    parts.Add<TIdText>();
    parts.Add<TIdAttachment>();
    parts.Add<TIdText>();
    parts.Add<TIdAttachment>().ExtraHeaders().Add("Content-ID: <part1@host>");
    parts.Add<TIdAttachment>().PartHeaderLines().Add("Content-ID: <part2@host>");
    // The counts are stored fields that only a recount sets. Only one of the two attachments
    // carrying a Content-ID counts as related, so the place of the header line matters.
    parts.RecountParts();
    EXPECT_EQ(parts.CountOfTextParts(), 2);
    EXPECT_EQ(parts.CountOfAttachments(), 3);
    EXPECT_EQ(parts.CountOfRelatedParts(), 1);

    // Counters change only in a recount.
    message.ResetBody();
    // ResetBody removes the parts but leaves the counters at their old values until the next
    // recount.
    EXPECT_EQ(parts.ItemCount(), 0);
    EXPECT_EQ(parts.CountOfTextParts(), 2);
    EXPECT_EQ(parts.CountOfAttachments(), 3);
    parts.RecountParts();
    EXPECT_EQ(parts.CountOfTextParts(), 0);
    EXPECT_EQ(parts.CountOfAttachments(), 0);
    EXPECT_EQ(parts.CountOfRelatedParts(), 0);
}

TEST(PartsTest, EmptyContentIdIsNoRelatedPart)
{
    TIdMessage message;
    // A Content-ID made only of blanks does not make the part related.
    message.PartList().Add<TIdAttachment>().ExtraHeaders().Add("Content-ID:   ");
    message.PartList().RecountParts();
    EXPECT_EQ(message.PartList().CountOfRelatedParts(), 0);
    EXPECT_EQ(message.PartList().CountOfAttachments(), 1);
}

TEST(PartsTest, PartsAreIndexedInOrderOfCreation)
{
    TIdMessage message;
    TIdMessageParts& parts = message.PartList();
    // Add<T> takes the constructor arguments of the part type and returns the new part. Parts keep
    // their order of creation and know their collection, whose owner is the message.
    TIdText& first = parts.Add<TIdText>();
    TIdAttachment& second = parts.Add<TIdAttachment>("a.bin");
    EXPECT_EQ(parts.ItemCount(), 2);
    EXPECT_EQ(&parts.PartAt(0), &first);
    EXPECT_EQ(&parts.PartAt(1), &second);
    EXPECT_EQ(&first.Collection(), &parts);
    EXPECT_EQ(&parts.Owner(), &message);
    // Deleting a part moves each later part down by one index.
    parts.Delete(0);
    EXPECT_EQ(&parts.PartAt(0), &second);
}

TEST(PartsTest, IndexOutsidePartsRaisesListError)
{
    TIdMessage message;
    message.PartList().Add<TIdText>();
    // Negative and past-the-end indexes both fail, and the message names the bad index, for
    // example "List index out of bounds (-1)".
    for (int index : {-1, 1, 100}) {
        try {
            message.PartList().PartAt(index);
            FAIL() << "index " << index << " accepted";
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    // A failed Delete leaves the list as it was.
    EXPECT_THROW(message.PartList().Delete(1), EListError);
    EXPECT_EQ(message.PartList().ItemCount(), 1);
}

TEST(PartsTest, AbstractPartCannotBeMade)
{
    TIdMessage message;
    try {
        // Asking for the abstract base part throws EIdCanNotCreateMessagePart, a kind of
        // EIdMessageException, and adds nothing to the list.
        message.PartList().Add<TIdMessagePart>();
        FAIL() << "abstract part made";
    } catch (const EIdCanNotCreateMessagePart& e) {
        EXPECT_EQ(e.Message(), "TIdMessagePart can not be created.  Use descendant classes. ");
        EXPECT_NE(dynamic_cast<const EIdMessageException*>(&e), nullptr);
    }
    EXPECT_EQ(message.PartList().ItemCount(), 0);
}

TEST(PartsTest, ContentValuesLiveInPartHeaderLines)
{
    TIdMessage message;
    TIdAttachment& part = message.PartList().Add<TIdAttachment>();
    // The content setters store their values as lines in PartHeaderLines, in the order set, and
    // the getters read them back from there.
    part.SetContentType("application/pdf");
    part.SetContentTransfer("base64");
    part.SetPartDisposition("attachment; filename=\"a.pdf\"");
    EXPECT_EQ(part.PartHeaderLines().Text(),
        "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"a.pdf\"\r\n");
    EXPECT_EQ(part.ContentType(), "application/pdf");
    EXPECT_EQ(part.ContentTransfer(), "base64");
    EXPECT_EQ(part.PartDisposition(), "attachment; filename=\"a.pdf\"");
    // An empty value removes its header line instead of leaving an empty one.
    part.SetContentType("");
    part.SetPartDisposition("");
    EXPECT_EQ(part.PartHeaderLines().Text(), "Content-Transfer-Encoding: base64\r\n");
    EXPECT_EQ(part.ContentType(), "");
}

TEST(PartsTest, TextPartCopiesGivenLines)
{
    TIdMessage message;
    TStringList lines = Lines({"a", "b"});
    // The part copies the given lines, so the later "c" does not reach it.
    TIdText& text = message.PartList().Add<TIdText>(lines);
    lines.Add("c");
    EXPECT_EQ(text.TextLines().Text(), "a\r\nb\r\n");
    EXPECT_EQ(message.PartList().Add<TIdText>().TextLines().Count(), 0);
}

TEST(PartsTest, CopyBetweenTextParts)
{
    TIdMessage message;
    TIdText& source = message.PartList().Add<TIdText>(Lines({"line"}));
    source.SetContentType("text/plain");
    source.SetContentTransfer("7bit");
    source.PartHeaderLines().Add("X-Other: not copied");
    source.ExtraHeaders().Add("X-Extra: 1");
    TIdText& target = message.PartList().Add<TIdText>(Lines({"old"}));
    target.SetContentType("text/html");
    // Copies the content type, transfer encoding, extra headers and text lines. Other
    // PartHeaderLines of the source, such as X-Other, are not copied.
    target.CopyContentsFrom(source);
    EXPECT_EQ(target.ContentType(), "text/plain");
    EXPECT_EQ(target.ContentTransfer(), "7bit");
    EXPECT_EQ(target.PartHeaderLines().HeaderValue("X-Other"), "");
    EXPECT_EQ(target.ExtraHeaders().Text(), "X-Extra: 1\r\n");
    EXPECT_EQ(target.TextLines().Text(), "line\r\n");

    // An empty source value removes the line.
    TIdText& empty = message.PartList().Add<TIdText>();
    // Copying from an empty part removes the target's content lines and empties its text.
    target.CopyContentsFrom(empty);
    EXPECT_EQ(target.PartHeaderLines().Count(), 0);
    EXPECT_EQ(target.TextLines().Count(), 0);
}

TEST(PartsTest, CopyBetweenAttachmentsLeavesDataFileAlone)
{
    TIdMessage message;
    TIdAttachment& source = message.PartList().Add<TIdAttachment>("/tmp/source.dat");
    source.SetPartDisposition("attachment");
    source.SetPartFileName("report.pdf");
    source.SetOwnsDataFile(true);
    TIdAttachment& target = message.PartList().Add<TIdAttachment>("/tmp/target.dat");
    // Copies the disposition and the part file name, but not the data file path or its ownership.
    target.CopyContentsFrom(source);
    EXPECT_EQ(target.PartDisposition(), "attachment");
    EXPECT_EQ(target.PartFileName(), "report.pdf");
    EXPECT_EQ(target.DataFilePath(), "/tmp/target.dat");
    EXPECT_FALSE(target.OwnsDataFile());
    // Ownership is handed back so that freeing the message does not try to delete a file at that
    // path.
    source.SetOwnsDataFile(false);
}

TEST(PartsTest, CopyBetweenKindsFails)
{
    TIdMessage message;
    TIdText& text = message.PartList().Add<TIdText>(Lines({"x"}));
    text.SetContentType("text/plain");
    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>("a.bin");
    attachment.SetContentType("application/octet-stream");
    try {
        // Copying between kinds throws EConvertError naming both types, and the target keeps its
        // values.
        attachment.CopyContentsFrom(text);
        FAIL() << "copied a text part into an attachment";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TIdText to a TIdAttachment");
    }
    EXPECT_EQ(attachment.ContentType(), "application/octet-stream");
    EXPECT_EQ(attachment.PartFileName(), "a.bin");
    try {
        text.CopyContentsFrom(attachment);
        FAIL() << "copied an attachment into a text part";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TIdAttachment to a TIdText");
    }
    EXPECT_EQ(text.TextLines().Text(), "x\r\n");
}

// -------------------------------------------------------------- attachments

struct FileNameCase {
    const char* name;
    const char* path;
    const char* fileName;
};

class AttachmentFileNameTest : public testing::TestWithParam<FileNameCase> {};

TEST_P(AttachmentFileNameTest, IsTheTextAfterTheLastSeparator)
{
    TIdMessage message;
    // The path is kept as given. The part file name is the text after the last slash, backslash or
    // colon, and it is empty when the path ends in a separator.
    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>(GetParam().path);
    EXPECT_EQ(attachment.DataFilePath(), GetParam().path);
    EXPECT_EQ(attachment.PartFileName(), GetParam().fileName);
}

// Both separators appear in both orders, to show that the later one decides.
INSTANTIATE_TEST_SUITE_P(Table, AttachmentFileNameTest,
    testing::Values(FileNameCase{"AfterBackslash", "C:\\temp\\abc.tmp", "abc.tmp"},
        FileNameCase{"NameAlone", "abc.tmp", "abc.tmp"}, FileNameCase{"EmptyPath", "", ""},
        FileNameCase{"AfterSlash", "/tmp/Att12345", "Att12345"}, FileNameCase{"AfterDriveColon", "C:abc", "abc"},
        FileNameCase{"BackslashAfterSlash", "dir/sub\\name.txt", "name.txt"},
        FileNameCase{"SlashAfterBackslash", "dir\\sub/name.txt", "name.txt"},
        FileNameCase{"FolderAlone", "folder/", ""}),
    NameByText(&FileNameCase::name));

TEST(AttachmentTest, CopyDataFileToNewPathCopiesBytes)
{
    TTestFolder folder("kvmodel");
    std::string data;
    // A fixed seed gives the same bytes on every run. The 100000 arbitrary bytes check that the
    // copy is byte-exact, not just correct as text.
    std::mt19937 random(3);
    for (int i = 0; i < 100000; ++i)
        data.push_back(static_cast<char>(random()));
    WriteFile(folder / "data", data);
    TIdMessage message;
    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>((folder / "data").string());
    // Returns true on success and leaves the source file untouched.
    EXPECT_TRUE(attachment.CopyDataFileTo((folder / "saved.bin").string()));
    EXPECT_EQ(ReadFile(folder / "saved.bin"), data);
    EXPECT_EQ(ReadFile(folder / "data"), data);
}

TEST(AttachmentTest, CopyDataFileToNeverReplacesExistingFile)
{
    TTestFolder folder("kvmodel");
    WriteFile(folder / "data", "new bytes");
    WriteFile(folder / "saved.bin", "existing");
    TIdMessage message;
    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>((folder / "data").string());
    try {
        // An existing target is never replaced. The call throws "Error saving attachment." and
        // both files keep their bytes.
        attachment.CopyDataFileTo((folder / "saved.bin").string());
        FAIL() << "replaced an existing file";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Error saving attachment.");
    }
    EXPECT_EQ(ReadFile(folder / "saved.bin"), "existing");
    EXPECT_EQ(ReadFile(folder / "data"), "new bytes");
}

TEST(AttachmentTest, CopyOfMissingDataFileLeavesNothing)
{
    TTestFolder folder("kvmodel");
    TIdMessage message;
    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>((folder / "gone").string());
    // A missing source file, or an attachment with no data file path at all, throws and leaves no
    // target file behind.
    EXPECT_THROW(attachment.CopyDataFileTo((folder / "saved.bin").string()), EIdException);
    EXPECT_FALSE(fs::exists(folder / "saved.bin"));
    TIdAttachment& unnamed = message.PartList().Add<TIdAttachment>();
    EXPECT_THROW(unnamed.CopyDataFileTo((folder / "saved.bin").string()), EIdException);
    EXPECT_FALSE(fs::exists(folder / "saved.bin"));
}

TEST(AttachmentTest, DataFileOutlivesAttachmentThatDoesNotOwnIt)
{
    TTestFolder folder("kvmodel");
    WriteFile(folder / "kept", "x");
    {
        TIdMessage message;
        TIdAttachment& attachment = message.PartList().Add<TIdAttachment>((folder / "kept").string());
        // By default an attachment does not own its data file, so the file outlives the message.
        EXPECT_FALSE(attachment.OwnsDataFile());
    }
    EXPECT_TRUE(fs::exists(folder / "kept"));
}

TEST(AttachmentTest, OwnedDataFileGoesWithAttachmentOrMessage)
{
    TTestFolder folder("kvmodel");
    for (const char* name : {"a", "b", "c"})
        WriteFile(folder / name, name);
    {
        TIdMessage message;
        for (const char* name : {"a", "b", "c"})
            message.PartList().Add<TIdAttachment>((folder / name).string()).SetOwnsDataFile(true);
        // An owned file is deleted when its part is deleted, when ResetBody removes the parts, or
        // when the message is freed.
        message.PartList().Delete(0);
        EXPECT_FALSE(fs::exists(folder / "a"));
        EXPECT_TRUE(fs::exists(folder / "b"));
        message.ResetBody();
        EXPECT_FALSE(fs::exists(folder / "b"));
        EXPECT_FALSE(fs::exists(folder / "c"));

        WriteFile(folder / "d", "d");
        message.PartList().Add<TIdAttachment>((folder / "d").string()).SetOwnsDataFile(true);
        // A data file deleted by someone else is no error.
        WriteFile(folder / "e", "e");
        message.PartList().Add<TIdAttachment>((folder / "e").string()).SetOwnsDataFile(true);
        // The file is removed before the message is freed, so freeing the message must tolerate an
        // owned data file that no longer exists.
        fs::remove(folder / "e");
    }
    EXPECT_FALSE(fs::exists(folder / "d"));
}

// -------------------------------------------------------- the boundary stack

TEST(BoundaryStackTest, PushPopAndTop)
{
    // The newest boundary sits at index 0 and is the Top. An empty stack gives an empty Top.
    TIdMIMEBoundary stack;
    EXPECT_EQ(stack.Top(), "");
    stack.Push("ABC");
    EXPECT_EQ(stack.Boundaries().Text(), "ABC\r\n");
    // A push that equals the top, ignoring case, is dropped, and so is an empty push.
    stack.Push("abc");
    stack.Push("");
    EXPECT_EQ(stack.Boundaries().Count(), 1);
    stack.Push("DEF");
    EXPECT_EQ(stack.Boundaries().Text(), "DEF\r\nABC\r\n");
    EXPECT_EQ(stack.Top(), "DEF");
    // Only the top is compared, so "ABC" is pushed again while "DEF" is on top, giving three
    // entries.
    stack.Push("ABC");
    EXPECT_EQ(stack.Boundaries().Count(), 3);
    stack.Pop();
    stack.Pop();
    EXPECT_EQ(stack.Top(), "ABC");
    stack.Pop();
    EXPECT_EQ(stack.Top(), "");
    // Popping an empty stack throws EListError with index 0 and leaves the stack empty.
    try {
        stack.Pop();
        FAIL() << "popped an empty stack";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (0)");
    }
    EXPECT_EQ(stack.Boundaries().Count(), 0);
}

TEST(BoundaryStackTest, EqualityIgnoresWindows1250Case)
{
    TIdMIMEBoundary stack;
    // The two strings differ only in the case of their first byte under the code page that the
    // test names, so the second push is dropped as equal to the top.
    stack.Push("\x8a-b");
    stack.Push("\x9a-B");
    EXPECT_EQ(stack.Boundaries().Count(), 1);
    stack.Clear();
    EXPECT_EQ(stack.Boundaries().Count(), 0);
}

TEST(BoundaryStackTest, ThousandNestedBoundaries)
{
    TIdMIMEBoundary stack;
    // Deep nesting: a thousand distinct pushes pop back to an empty stack.
    for (int i = 0; i < 1000; ++i)
        stack.Push("B" + std::to_string(i));
    EXPECT_EQ(stack.Top(), "B999");
    for (int i = 0; i < 1000; ++i)
        stack.Pop();
    EXPECT_EQ(stack.Top(), "");
}

struct ParameterCase {
    const char* contentType;
    const char* boundary;
    const char* charset;
};

class ContentTypeParameterTest : public testing::TestWithParam<ParameterCase> {};

TEST_P(ContentTypeParameterTest, FindsBoundaryAndCharset)
{
    const ParameterCase& c = GetParam();
    // FindBoundary returns the boundary parameter upper-cased, and CharsetFromContentType sets
    // CharSet from the charset parameter in the same way.
    EXPECT_EQ(TIdMIMEBoundary::FindBoundary(c.contentType), c.boundary);
    TIdMessage message;
    message.SetContentType(c.contentType);
    message.CharsetFromContentType();
    EXPECT_EQ(message.CharSet(), c.charset);
}

// Values are upper-cased and quotes are removed. An unclosed quote runs to the end of the text,
// and an unquoted charset keeps a blank before the next semicolon, as in "US-ASCII ". A quoted
// boundary may hold semicolons and blanks. The parameter name matches in any case and may follow a
// tab.
INSTANTIATE_TEST_SUITE_P(Table, ContentTypeParameterTest,
    testing::Values(ParameterCase{"text/plain; charset=iso-8859-2", "", "ISO-8859-2"},
        ParameterCase{"text/plain; charset=\"utf-8\"; format=flowed", "", "UTF-8"},
        ParameterCase{"text/plain; charset=us-ascii ; format=flowed", "", "US-ASCII "},
        ParameterCase{"text/plain; Charset=\"unclosed", "", "UNCLOSED"},
        ParameterCase{"text/plain; charset=", "", ""},
        ParameterCase{"multipart/mixed; boundary=abc; type=x", "ABC", ""},
        ParameterCase{"multipart/mixed; boundary=\"=_Part 1; x\"", "=_PART 1; X", ""},
        ParameterCase{"multipart/mixed;\tBOUNDARY=xyz", "XYZ", ""},
        ParameterCase{"multipart/alternative; charset=\"a\"; boundary=b c", "B C", "A"},
        ParameterCase{"multipart/mixed", "", ""}, ParameterCase{"", "", ""}),
    NameByText(&ParameterCase::contentType));

struct TBoundaryCase {
    const char* Name;
    const char* ContentType;
    const char* Boundary;
};

// A boundary counts only on a multipart media type, and only for a parameter named exactly
// boundary. The extended form is percent-decoded and wins over the plain one. Numbered pieces are
// joined in order, so "----=_Part" and "_%31" give "----=_PART_1". Quoted and extended values lose
// their trailing blanks, while inner and leading blanks stay.
const TBoundaryCase BoundaryCases[] = {
    {"BlanksAroundTheEqualsSign", "multipart/mixed; boundary = abc", "ABC"},
    {"BlankBeforeAQuotedValue", "multipart/mixed; boundary= \"abc\"", "ABC"},
    {"BlanksAfterAnUnquotedValue", "multipart/mixed; boundary=abc ; type=x", "ABC"},
    {"NoBlanksAnywhere", "multipart/mixed;boundary=x", "X"},
    {"QuotedValueKeepsItsInnerAndLeadingBlanks", "multipart/mixed; boundary=\" a  b\"", " A  B"},
    {"QuotedValueLosesItsTrailingBlanks", "multipart/mixed; boundary=\"a b \t\"", "A B"},
    {"EscapedQuoteInAQuotedValue", "multipart/mixed; boundary=\"a\\\"b;c\"; x=1", "A\"B;C"},
    {"ExtendedFormLosesItsTrailingBlanks", "multipart/mixed; boundary*=''a%20b%20", "A B"},
    {"MediaTypeInCapitals", "Multipart/Related; boundary=r", "R"},
    {"TextPartCarryingABoundary", "text/plain; boundary=abc", ""},
    {"ImageCarryingABoundary", "image/png; boundary=abc", ""},
    {"NameEndingInBoundary", "multipart/mixed; x-boundary=abc", ""},
    {"ExtendedForm", "multipart/mixed; boundary*=us-ascii'en'%3D_Part%201", "=_PART 1"},
    {"ExtendedFormWithoutCharset", "multipart/mixed; boundary*=''abc", "ABC"},
    {"ContinuedPieces", "multipart/mixed; boundary*0=\"----=_Part\"; boundary*1*=_%31", "----=_PART_1"},
    {"ExtendedFormWinsOverThePlainOne", "multipart/mixed; boundary=old; boundary*=''new", "NEW"},
};

class BoundaryParameter : public testing::TestWithParam<TBoundaryCase> {};

TEST_P(BoundaryParameter, CountsOnlyOnAMultipart)
{
    EXPECT_EQ(TIdMIMEBoundary::FindBoundary(GetParam().ContentType), GetParam().Boundary);
}

INSTANTIATE_TEST_SUITE_P(ContentTypes, BoundaryParameter, testing::ValuesIn(BoundaryCases),
    [](const testing::TestParamInfo<TBoundaryCase>& param) { return std::string(param.param.Name); });

TEST(BoundaryStackTest, PoppingAnEmptyStackRaisesTheStringListError)
{
    TIdMIMEBoundary stack;
    // The same failure can also be caught as EStringListError.
    EXPECT_THROW(stack.Pop(), EStringListError);
}

// ------------------------------------------------------------ the priority

struct PriorityCase {
    const char* text;
    int value;
};

class PriorityTest : public testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityTest, ReadsTheNamedPriority)
{
    // The priority is the number minus one, kept to one byte.
    EXPECT_EQ(static_cast<int>(PriorityFromText(GetParam().text)), GetParam().value) << GetParam().text;
}

// A number, in decimal or in hex with $ or 0x, is read up to a blank after outer blanks are
// trimmed, then lowered by one within a byte: "0" gives 255 and "2147483647" gives 254. Text that
// is not a whole number, such as "2,", "1\t(x)", "$" or "0xg", or a number too large for an int
// gives 2. So do "normal" and "high", while "URGENT" and "non-urgent" give 1 and "Non-Priority"
// gives 3.
INSTANTIATE_TEST_SUITE_P(Table, PriorityTest,
    testing::Values(PriorityCase{"1", 0}, PriorityCase{"2", 1}, PriorityCase{"3", 2}, PriorityCase{"4", 3},
        PriorityCase{"5", 4}, PriorityCase{"1 (Highest)", 0}, PriorityCase{"  5 (Lowest)  ", 4},
        PriorityCase{"", 2}, PriorityCase{"normal", 2}, PriorityCase{"high", 2}, PriorityCase{"URGENT", 1},
        PriorityCase{"non-urgent", 1}, PriorityCase{"Non-Priority", 3}, PriorityCase{"0", 255},
        PriorityCase{"6", 5}, PriorityCase{"-1", 254}, PriorityCase{"$2", 1}, PriorityCase{"0x4", 3},
        PriorityCase{"0X10", 15}, PriorityCase{"-$1", 254}, PriorityCase{"$", 2}, PriorityCase{"0xg", 2},
        PriorityCase{"99999999999", 2}, PriorityCase{"2147483647", 254}, PriorityCase{"-2147483648", 255},
        PriorityCase{"1\t(x)", 2}, PriorityCase{"2,", 2}),
    NameByText(&PriorityCase::text, "Text"));

} // namespace
