// The Internet mail message held in memory: its header fields, raw header
// lines, body lines and decoded parts (text parts and attachments), the
// reading of header lines into fields, and the stack of MIME boundaries that
// is active while a body is read.
#pragma once

#include "Classes.h"
#include "DateUtils.h"
#include "IdBaseComponent.h"
#include "IdException.h"
#include "IdGlobal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class TIdEMailAddressItem;
class TIdEMailAddressList;
class TIdHeaderList;
class TIdMessage;
class TIdMessageEncoderInfo;

// How attachments are sent.
enum class TIdMessageEncoding : uint8_t { meMIME, meUU };

// Priority of a message. Values outside the five named ones can be stored
// (a header "X-Priority: 0" gives 255).
enum class TIdMessagePriority : uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

// Lets the owner of a message change the header transfer mode, the encoding
// letter and the charset before header lines are built for sending.
using TIdInitializeIsoEvent =
    std::function<void(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)>;

class EIdMessageException : public EIdException {
public:
    using EIdException::EIdException;
};

// Raised when the abstract part kind itself is asked to be made.
class EIdCanNotCreateMessagePart : public EIdMessageException {
public:
    EIdCanNotCreateMessagePart();
};

// The MIME boundaries active while a message body is read.
class TIdMIMEBoundary {
public:
    // The boundaries as a list whose index 0 is the top.
    TStringList Boundaries() const;

    void Clear();
    // The boundary parameter of a multipart Content-Type value, in its plain
    // or RFC 2231 form ("boundary*=", "boundary*0=", ...), upper-cased,
    // without the blanks around it, nor those at its end inside quotes; empty
    // when absent or when the type is no multipart, which has no parts to
    // divide.
    static std::string FindBoundary(std::string_view contentType);
    // The top entry, or an empty text when the stack is empty.
    const std::string& Top() const;
    // Puts boundary on top, unless it is empty or equals the top ignoring case.
    void Push(std::string_view boundary);
    // Removes the top entry; EStringListError "List index out of bounds (0)" when empty.
    void Pop();
    // Whether an entry equals boundary ignoring case.
    bool Holds(std::string_view boundary) const;
    // Removes the entries above the first one from the top that equals
    // boundary ignoring case; false, and nothing removed, when no entry does.
    bool PopAbove(std::string_view boundary);
    // As PopAbove, and removes that entry too.
    bool PopThrough(std::string_view boundary);
    int Count() const { return static_cast<int>(FBoundaries.size()); }

private:
    // The top is the last entry, so that pushing and popping take constant
    // time however deep a stranger's message nests its multiparts.
    std::vector<std::string> FBoundaries;
    // How often each boundary, folded, is held: PopThrough answers a
    // boundary that is not held without walking a deep stack.
    std::unordered_map<std::string, int> FHeld;
};

class TIdMessagePart;
class TIdText;
class TIdAttachment;

// The ordered parts of a message, indexed from 0; it owns them.
class TIdMessageParts {
public:
    // Only the collection makes parts, so that a part is in it from its start.
    class TPartKey {
        friend class TIdMessageParts;
        TPartKey() = default;
    };

    explicit TIdMessageParts(TIdMessage& owner);
    ~TIdMessageParts();
    TIdMessageParts(const TIdMessageParts&) = delete;
    TIdMessageParts& operator=(const TIdMessageParts&) = delete;

    TIdMessage& Owner() const { return FOwner; }

    // Makes a new part of kind T (TIdText or TIdAttachment, with the
    // arguments of its constructor) and appends it. Asking for the abstract
    // TIdMessagePart raises EIdCanNotCreateMessagePart and adds nothing.
    template <class T, class... Args>
    T& Add(Args&&... args);

    int ItemCount() const { return static_cast<int>(FItems.size()); }
    // EListError "List index out of bounds (%d)" outside 0 .. ItemCount() - 1.
    TIdMessagePart& PartAt(int index) const;
    // Frees the part at index; the others move up.
    void Delete(int index);
    // Frees every part.
    void Clear();

    // Counts text parts, attachments and related attachments (those whose
    // extra headers carry a Content-ID).
    void RecountParts();
    int CountOfAttachments() const { return FCountOfAttachments; }
    int CountOfRelatedParts() const { return FCountOfRelatedParts; }
    int CountOfTextParts() const { return FCountOfTextParts; }

    // Chooses the attachment encoder registered under name; an unknown name
    // raises the registry's error and changes nothing.
    void SelectEncoder(std::string_view name);
    const std::string& EncoderName() const { return FEncoderName; }
    TIdMessageEncoderInfo* AttachmentEncoderInfo() const { return FAttachmentEncoderInfo; }

private:
    void Append(std::unique_ptr<TIdMessagePart> part);

    TIdMessage& FOwner;
    std::vector<std::unique_ptr<TIdMessagePart>> FItems;
    std::string FEncoderName;
    TIdMessageEncoderInfo* FAttachmentEncoderInfo = nullptr;
    int FCountOfAttachments = 0;
    int FCountOfRelatedParts = 0;
    int FCountOfTextParts = 0;
};

// What text parts and attachments have in common: their own header lines
// (which hold Content-Type and Content-Transfer-Encoding) and extra headers.
class TIdMessagePart {
public:
    virtual ~TIdMessagePart();
    TIdMessagePart(const TIdMessagePart&) = delete;
    TIdMessagePart& operator=(const TIdMessagePart&) = delete;

    virtual const char* ClassName() const = 0;
    // Takes over the contents of a part of exactly the same kind; any other
    // source raises EConvertError "Cannot assign a <source> to a <this>".
    virtual void CopyContentsFrom(const TIdMessagePart& source);

    TIdMessageParts& Collection() const { return FCollection; }

    TIdHeaderList& ExtraHeaders() { return *FExtraHeaders; }
    const TIdHeaderList& ExtraHeaders() const { return *FExtraHeaders; }
    void SetExtraHeaders(const TStringList& lines);
    TIdHeaderList& PartHeaderLines() { return *FPartHeaderLines; }
    const TIdHeaderList& PartHeaderLines() const { return *FPartHeaderLines; }

    // Values kept in the part header lines; writing an empty value removes the line.
    std::string ContentType() const;
    void SetContentType(std::string_view value);
    std::string ContentTransfer() const;
    void SetContentTransfer(std::string_view value);

protected:
    explicit TIdMessagePart(TIdMessageParts& collection);
    // The part-level copy, after the kinds were found equal.
    void CopyPartContents(const TIdMessagePart& source);

private:
    TIdMessageParts& FCollection;
    std::unique_ptr<TIdHeaderList> FPartHeaderLines;
    std::unique_ptr<TIdHeaderList> FExtraHeaders;
};

// A text part: its decoded text as lines, in the bytes of the message.
class TIdText : public TIdMessagePart {
public:
    TIdText(TIdMessageParts::TPartKey, TIdMessageParts& collection);
    TIdText(TIdMessageParts::TPartKey, TIdMessageParts& collection, const TStringList& lines);

    const char* ClassName() const override { return "TIdText"; }
    void CopyContentsFrom(const TIdMessagePart& source) override;

    TStringList& TextLines() { return FTextLines; }
    const TStringList& TextLines() const { return FTextLines; }
    void SetTextLines(const TStringList& lines) { FTextLines.Assign(lines); }

private:
    TStringList FTextLines;
};

// An attachment: its file name and disposition, and the file that holds its
// decoded data.
class TIdAttachment : public TIdMessagePart {
public:
    // The file name is what follows the last "/", "\" or ":" of the path.
    TIdAttachment(TIdMessageParts::TPartKey, TIdMessageParts& collection, std::string dataFilePath = {});
    // Deletes the data file when the attachment owns it.
    ~TIdAttachment() override;

    const char* ClassName() const override { return "TIdAttachment"; }
    // Copies disposition and file name too, but neither the data file's path
    // nor its ownership.
    void CopyContentsFrom(const TIdMessagePart& source) override;

    const std::string& DataFilePath() const { return FDataFilePath; }
    void SetDataFilePath(std::string path) { FDataFilePath = std::move(path); }
    // True for data files that belong to the attachment (those the message
    // reader makes): freeing the attachment deletes the file then.
    bool OwnsDataFile() const { return FOwnsDataFile; }
    void SetOwnsDataFile(bool owns) { FOwnsDataFile = owns; }
    const std::string& PartFileName() const { return FPartFileName; }
    void SetPartFileName(std::string name) { FPartFileName = std::move(name); }
    std::string PartDisposition() const;
    void SetPartDisposition(std::string_view value);

    // Copies the data file to destination, which must not exist yet; returns
    // true. Any failure raises EIdException "Error saving attachment." and
    // leaves no new file behind.
    bool CopyDataFileTo(const std::string& destination) const;
    // Writes the data file, encoded by the collection's attachment encoder,
    // into destination.
    void WriteEncoded(TStream& destination) const;
    // The same with the encoder of the given factory.
    void WriteEncoded(TStream& destination, const TIdMessageEncoderInfo& encoderInfo) const;

private:
    std::string FDataFilePath;
    std::string FPartFileName;
    bool FOwnsDataFile = false;
};

template <class T, class... Args>
T& TIdMessageParts::Add(Args&&... args)
{
    static_assert(std::is_base_of_v<TIdMessagePart, T>, "parts are TIdMessagePart kinds");
    if constexpr (std::is_abstract_v<T>) {
        throw EIdCanNotCreateMessagePart();
    } else {
        auto part = std::make_unique<T>(TPartKey(), *this, std::forward<Args>(args)...);
        T& result = *part;
        Append(std::move(part));
        return result;
    }
}

// One Internet mail message. It owns every list, address and part it holds;
// its Tag is left to its owner (the mail checker keeps the size there).
class TIdMessage : public TIdBaseComponent {
public:
    explicit TIdMessage(TComponent* owner = nullptr);
    ~TIdMessage() override;
    // Copying one message into another is not supported.
    TIdMessage(const TIdMessage&) = delete;
    TIdMessage& operator=(const TIdMessage&) = delete;

    TIdEMailAddressList& BccList() { return *FBccList; }
    const TIdEMailAddressList& BccList() const { return *FBccList; }
    TStringList& Body() { return FBody; }
    const TStringList& Body() const { return FBody; }
    void SetBody(const TStringList& lines) { FBody.Assign(lines); }
    const std::string& CharSet() const { return FCharSet; }
    void SetCharSet(std::string value) { FCharSet = std::move(value); }
    TIdEMailAddressList& CCList() { return *FCCList; }
    const TIdEMailAddressList& CCList() const { return *FCCList; }
    const std::string& ContentType() const { return FContentType; }
    void SetContentType(std::string value) { FContentType = std::move(value); }
    const std::string& ContentTransferEncoding() const { return FContentTransferEncoding; }
    void SetContentTransferEncoding(std::string value) { FContentTransferEncoding = std::move(value); }
    const std::string& ContentDisposition() const { return FContentDisposition; }
    void SetContentDisposition(std::string value) { FContentDisposition = std::move(value); }
    // Local time; 0 tells the sending side to use the current time.
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime value) { FDate = value; }
    TIdHeaderList& ExtraHeaders() { return *FExtraHeaders; }
    const TIdHeaderList& ExtraHeaders() const { return *FExtraHeaders; }
    void SetExtraHeaders(const TStringList& lines);
    TIdMessageEncoding Encoding() const { return FEncoding; }
    // Also selects the attachment encoder: "UUE" for meUU, "MIME" for meMIME.
    void SetEncoding(TIdMessageEncoding value);
    TIdEMailAddressItem& From() { return *FFrom; }
    const TIdEMailAddressItem& From() const { return *FFrom; }
    // The raw header lines as received, continuation lines as entries of their own.
    TIdHeaderList& HeaderLines() { return *FHeaderLines; }
    const TIdHeaderList& HeaderLines() const { return *FHeaderLines; }
    // Whether the reader dropped lines of a header block too large to keep
    // whole, so that HeaderLines hold only part of it.
    bool HeaderCut() const { return FHeaderCut; }
    void SetHeaderCut(bool value) { FHeaderCut = value; }
    TIdMessageParts& PartList() { return *FPartList; }
    const TIdMessageParts& PartList() const { return *FPartList; }
    TIdMIMEBoundary& BoundaryStack() { return FBoundaryStack; }
    const TIdMIMEBoundary& BoundaryStack() const { return FBoundaryStack; }
    const std::string& MessageId() const { return FMessageId; }
    void SetMessageId(std::string value) { FMessageId = std::move(value); }
    TStringList& NewsGroups() { return FNewsGroups; }
    const TStringList& NewsGroups() const { return FNewsGroups; }
    void SetNewsGroups(const TStringList& lines) { FNewsGroups.Assign(lines); }
    bool NoEncode() const { return FNoEncode; }
    void SetNoEncode(bool value) { FNoEncode = value; }
    bool NoDecode() const { return FNoDecode; }
    void SetNoDecode(bool value) { FNoDecode = value; }
    const TIdInitializeIsoEvent& OnInitializeISO() const { return FOnInitializeISO; }
    void SetOnInitializeISO(TIdInitializeIsoEvent handler) { FOnInitializeISO = std::move(handler); }
    const std::string& Organization() const { return FOrganization; }
    void SetOrganization(std::string value) { FOrganization = std::move(value); }
    TIdMessagePriority Priority() const { return FPriority; }
    void SetPriority(TIdMessagePriority value) { FPriority = value; }
    const std::string& Subject() const { return FSubject; }
    void SetSubject(std::string value) { FSubject = std::move(value); }
    TIdEMailAddressItem& ReceiptRecipient() { return *FReceiptRecipient; }
    const TIdEMailAddressItem& ReceiptRecipient() const { return *FReceiptRecipient; }
    TIdEMailAddressList& Recipients() { return *FRecipients; }
    const TIdEMailAddressList& Recipients() const { return *FRecipients; }
    const std::string& References() const { return FReferences; }
    void SetReferences(std::string value) { FReferences = std::move(value); }
    TIdEMailAddressList& ReplyTo() { return *FReplyTo; }
    const TIdEMailAddressList& ReplyTo() const { return *FReplyTo; }
    TIdEMailAddressItem& Sender() { return *FSender; }
    const TIdEMailAddressItem& Sender() const { return *FSender; }

    // The name of the part list's attachment encoder; writing selects another.
    const std::string& AttachmentEncoding() const { return FPartList->EncoderName(); }
    void SetAttachmentEncoding(std::string_view name) { FPartList->SelectEncoder(name); }
    // True exactly when Date is 0; writing any value sets Date to 0.
    bool UseNowForDate() const { return FDate == 0.0; }
    void SetUseNowForDate(bool) { FDate = 0.0; }

    // Hands the three settings to OnInitializeISO, when assigned, to change.
    virtual void CallInitializeISO(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet);
    virtual void ResetContents();
    void ResetHeaderFields();
    void ResetBody();

    // Fills the header fields from HeaderLines, then pushes the boundary of
    // the Content-Type on the boundary stack. An address header that does not
    // parse keeps what its parse collected; the other headers are still read.
    void ApplyHeaderLines();
    // Sets CharSet from the charset parameter of ContentType.
    void CharsetFromContentType();

    // The header lines to send the message with: the raw header lines with
    // the message's fields written over them, encoded and folded for
    // sending, then the extra headers. Recounts the parts and, for MIME, sets
    // ContentType to what the parts call for; the CharSet parameter is named
    // in the Content-Type sent (text types only, an empty type as
    // "text/plain"), never added to the field. Without parts the
    // Content-Type and Content-Transfer-Encoding written say how the Body
    // goes out (SentBodyTransferEncoding, WithCharSet); a meUU Body beyond
    // ASCII is labelled 8bit in its charset. Raises EIdMessageException for
    // meUU with text or related parts, or with a Body line that no message
    // line can hold (longer than MaxMessageLineLength, or with a NUL);
    // EIdInvalidEmailAddress and EIdInvalidHeaderLine for addresses and extra
    // header lines that cannot be sent.
    std::unique_ptr<TIdHeaderList> BuildHeaderLines();
    // The transfer encoding under which a MIME message without parts sends
    // a Body of text (its content type empty or text): SentTransferEncoding
    // of the Body under ContentTransferEncoding, judged as ISO-2022-JP where
    // the user's language converts it. ContentTransferEncoding for any other
    // message.
    std::string SentBodyTransferEncoding() const;
    // The header transfer mode, encoding letter and charset of the sending
    // side: PickHeaderCharset's, as OnInitializeISO leaves them.
    void PickSendingCharset(TTransfer& transfer, char& letter, std::string& charset);
    // The charset the message's texts and file names are in, which their
    // labels name: CharSet, else the header charset the sending side picks
    // (Shift_JIS where headers are converted to ISO-2022-JP).
    std::string SentTextCharSet();

private:
    // SentTextCharSet for the header charset picked.
    std::string TextCharSetOf(TTransfer transfer, const std::string& headerCharset) const;

    TStringList FBody;
    std::unique_ptr<TIdEMailAddressList> FRecipients;
    std::unique_ptr<TIdEMailAddressList> FBccList;
    std::unique_ptr<TIdEMailAddressList> FCCList;
    std::unique_ptr<TIdMessageParts> FPartList;
    TStringList FNewsGroups;
    std::unique_ptr<TIdHeaderList> FHeaderLines;
    std::unique_ptr<TIdEMailAddressItem> FFrom;
    std::unique_ptr<TIdEMailAddressList> FReplyTo;
    std::unique_ptr<TIdEMailAddressItem> FSender;
    std::unique_ptr<TIdHeaderList> FExtraHeaders;
    std::unique_ptr<TIdEMailAddressItem> FReceiptRecipient;
    TIdMIMEBoundary FBoundaryStack;

    std::string FCharSet;
    std::string FContentType;
    std::string FContentTransferEncoding;
    std::string FContentDisposition;
    std::string FMessageId;
    std::string FOrganization;
    std::string FSubject;
    std::string FReferences;
    TDateTime FDate = 0.0;
    TIdMessageEncoding FEncoding = TIdMessageEncoding::meMIME;
    TIdMessagePriority FPriority = TIdMessagePriority::mpNormal;
    bool FNoEncode = false;
    bool FNoDecode = false;
    bool FHeaderCut = false;
    TIdInitializeIsoEvent FOnInitializeISO;
};

// The priority named by a Priority or X-Priority header value.
TIdMessagePriority PriorityFromText(std::string_view text);

// ------------------------------------------------------------------ sending

// Calls piece with each stretch of line between its line breaks (CR LF, or a
// CR or an LF alone), in order; a line without one is a single stretch. A
// sent line ends in CR LF only, so each stretch goes out as a line.
template <typename Piece>
void ForEachLinePiece(std::string_view line, Piece&& piece)
{
    size_t start = 0;
    for (size_t at = line.find_first_of("\r\n"); at != std::string_view::npos; at = line.find_first_of("\r\n", start)) {
        piece(line.substr(start, at - start));
        start = at + (line.substr(at, 2) == "\r\n" ? 2 : 1);
    }
    piece(line.substr(start));
}

// The transfer encoding under which text lines labelled label go out:
// "quoted-printable" and "base64" (either case) as they are, the writer
// encoding the lines so; a "7bit" label (or none) or an "8bit" label when
// every stretch of the lines fits it, else "quoted-printable"; any other
// label ("binary" among them) changed to "7bit" or "8bit" as the lines fit,
// else "quoted-printable". 7bit fits the bytes 1 to 127, 8bit every byte but
// NUL, and neither a stretch longer than MaxMessageLineLength. With toJis the
// lines are judged as ShiftJisToJis turns them.
std::string SentTransferEncoding(const TStringList& lines, std::string_view label, bool toJis);
// Whether text lines need a charset named: they hold a byte above 127, or,
// with toJis, an escape of the ISO-2022-JP they turn into.
bool NeedsCharSet(const TStringList& lines, bool toJis);
// Whether a content type is a text type; an empty one stands for "text/plain".
bool IsTextType(std::string_view contentType);
// The content type with a charset parameter for charset appended when it is
// a text type that names none.
std::string WithCharSet(std::string_view contentType, std::string_view charset);
