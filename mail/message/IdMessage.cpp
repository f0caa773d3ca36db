#include "IdMessage.h"

#include "FileCopy.h"
#include "IdCoderHeader.h"
#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMessageCoder.h"
#include "IdSentHeader.h"

#include <algorithm>
#include <array>
#include <typeinfo>
#include <unistd.h>

namespace {

[[noreturn]] void FailAssign(const char* sourceClass, const char* targetClass)
{
    throw EConvertError(std::string("Cannot assign a ") + sourceClass + " to a " + targetClass);
}

// The value of a "NAME=" parameter of a header value, upper-cased: the text
// between double quotes when it begins with one, else up to the first ";".
// Nothing is trimmed.
std::string ParameterValue(std::string_view contentType, std::string_view name)
{
    std::string upper = UpperCase(contentType);
    size_t at = upper.find(name);
    if (at == std::string::npos)
        return {};
    std::string_view rest = std::string_view(upper).substr(at + name.size());
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    return std::string(rest.substr(0, rest.find(';')));
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A hexadecimal integer written with "$" or "0x" after an optional sign.
bool TryHexToInt(std::string_view text, int32_t& value)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.substr(0, 1) == "$")
        text.remove_prefix(1);
    else if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")
        text.remove_prefix(2);
    else
        return false;
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t magnitude = 0;
    for (char c : text) {
        if (!IsHexDigit(c))
            return false;
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        magnitude = magnitude * 16 + static_cast<uint32_t>(digit);
    }
    // Eight hexadecimal digits fill 32 bits; the top one is the sign.
    int64_t signedValue = static_cast<int32_t>(magnitude);
    value = static_cast<int32_t>(negative ? -signedValue : signedValue);
    return true;
}

// An address header that does not parse must not cost the message its other
// fields: the item or list keeps what its parse collected and reading goes on.
template <class Write>
void WriteAddressText(Write&& write)
{
    try {
        write();
    } catch (const EIdEmailParseError&) {
        // Kept as collected; the remaining headers are still read.
    }
}

// The encoded words of a name are decoded only once its item has been found
// in the header as it stands, so that a comma or "@" they hold can neither
// split the list nor make an address.
void DecodeName(TIdEMailAddressItem& item)
{
    item.SetName(DecodeEncodedWords(item.Name()));
}

void ReadAddressList(TIdEMailAddressList& list, std::string_view text)
{
    WriteAddressText([&] { list.SetListText(text); });
    for (int i = 0; i < list.Count(); ++i)
        DecodeName(list.Items(i));
}

// The headers that header processing reads.
enum THeader {
    hContentType, hContentTransferEncoding, hContentDisposition, hSubject, hFrom, hMessageId, hNewsgroups,
    hTo, hCc, hOrganization, hDispositionNotificationTo, hReturnReceiptTo, hReferences, hReplyTo, hDate,
    hSender, hPriority, hXPriority, hHeaderCount
};

constexpr std::string_view HeaderNames[hHeaderCount] = {"Content-Type", "Content-Transfer-Encoding",
    "Content-Disposition", "Subject", "From", "Message-Id", "Newsgroups", "To", "Cc", "Organization",
    "Disposition-Notification-To", "Return-Receipt-To", "References", "Reply-To", "Date", "Sender", "Priority",
    "X-Priority"};

// The values of those headers, each as the header list's value lookup gives
// it (the first line whose name, the text before its first colon, equals the
// header name ignoring case; the message's lists keep the default separator),
// all found in one pass over the lines instead of one pass per header.
class THeaderValues {
public:
    explicit THeaderValues(const TIdHeaderList& lines) : FLines(lines)
    {
        FIndex.fill(-1);
        int missing = hHeaderCount;
        for (int i = 0; i < lines.Count() && missing > 0; ++i) {
            std::string_view line = lines[i];
            size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            std::string_view name = line.substr(0, colon);
            for (int h = 0; h < hHeaderCount; ++h) {
                if (FIndex[h] < 0 && HeaderNames[h].size() == name.size() && SameTextIgnoringCase(name, HeaderNames[h])) {
                    FIndex[h] = i;
                    --missing;
                    break;
                }
            }
        }
    }

    std::string Get(THeader header) const { return FLines.LineValue(FIndex[header]); }

private:
    const TIdHeaderList& FLines;
    std::array<int, hHeaderCount> FIndex;
};

} // namespace

EIdCanNotCreateMessagePart::EIdCanNotCreateMessagePart()
    : EIdMessageException("TIdMessagePart can not be created.  Use descendant classes. ")
{
}

// ---------------------------------------------------------------- boundaries

std::string TIdMIMEBoundary::FindBoundary(std::string_view contentType)
{
    if (!MediaType(contentType).starts_with("multipart/"))
        return {};
    // A boundary never ends in blanks: those of a quoted value stand where
    // delimiter lines have their padding, which they are read without.
    const std::vector<THeaderParameter> parameters = HeaderParameters(contentType);
    if (const std::optional<TExtendedParameterValue> extended = ExtendedParameterValue(parameters, "boundary"))
        return UpperCase(TrimmedRightView(extended->Bytes));
    for (const THeaderParameter& parameter : parameters)
        if (SameTextIgnoringCase(parameter.Name, "boundary"))
            return UpperCase(TrimmedRightView(parameter.Value));
    return {};
}

TStringList TIdMIMEBoundary::Boundaries() const
{
    TStringList list;
    for (auto boundary = FBoundaries.rbegin(); boundary != FBoundaries.rend(); ++boundary)
        list.Add(*boundary);
    return list;
}

const std::string& TIdMIMEBoundary::Top() const
{
    static const std::string empty;
    return FBoundaries.empty() ? empty : FBoundaries.back();
}

void TIdMIMEBoundary::Clear()
{
    FBoundaries.clear();
    FHeld.clear();
}

void TIdMIMEBoundary::Push(std::string_view boundary)
{
    if (!FBoundaries.empty() && SameTextIgnoringCase(boundary, FBoundaries.back()))
        return;
    if (boundary.empty())
        return;
    FBoundaries.emplace_back(boundary);
    ++FHeld[FoldedText(boundary)];
}

void TIdMIMEBoundary::Pop()
{
    if (FBoundaries.empty())
        throw EStringListError("List index out of bounds (0)");
    const auto held = FHeld.find(FoldedText(FBoundaries.back()));
    if (--held->second == 0)
        FHeld.erase(held);
    FBoundaries.pop_back();
}

bool TIdMIMEBoundary::Holds(std::string_view boundary) const
{
    return FHeld.contains(FoldedText(boundary));
}

bool TIdMIMEBoundary::PopAbove(std::string_view boundary)
{
    if (!Holds(boundary))
        return false;
    while (!SameTextIgnoringCase(FBoundaries.back(), boundary))
        Pop();
    return true;
}

bool TIdMIMEBoundary::PopThrough(std::string_view boundary)
{
    if (!PopAbove(boundary))
        return false;
    Pop();
    return true;
}

// --------------------------------------------------------------------- parts

TIdMessageParts::TIdMessageParts(TIdMessage& owner) : FOwner(owner)
{
    SelectEncoder("MIME");
}

TIdMessageParts::~TIdMessageParts() = default;

void TIdMessageParts::Append(std::unique_ptr<TIdMessagePart> part)
{
    FItems.push_back(std::move(part));
}

TIdMessagePart& TIdMessageParts::PartAt(int index) const
{
    if (index < 0 || index >= ItemCount())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return *FItems[static_cast<size_t>(index)];
}

void TIdMessageParts::Delete(int index)
{
    PartAt(index);
    FItems.erase(FItems.begin() + index);
}

void TIdMessageParts::Clear()
{
    FItems.clear();
}

void TIdMessageParts::RecountParts()
{
    FCountOfAttachments = 0;
    FCountOfRelatedParts = 0;
    FCountOfTextParts = 0;
    for (const auto& part : FItems) {
        if (dynamic_cast<const TIdText*>(part.get()) != nullptr) {
            ++FCountOfTextParts;
        } else if (dynamic_cast<const TIdAttachment*>(part.get()) != nullptr) {
            if (!part->ExtraHeaders().HeaderValue("Content-ID").empty())
                ++FCountOfRelatedParts;
            ++FCountOfAttachments;
        }
    }
}

void TIdMessageParts::SelectEncoder(std::string_view name)
{
    TIdMessageEncoderInfo& info = TIdMessageEncoderList::FindEncoderInfo(name);
    FAttachmentEncoderInfo = &info;
    FEncoderName = std::string(name);
}

TIdMessagePart::TIdMessagePart(TIdMessageParts& collection)
    : FCollection(collection), FPartHeaderLines(std::make_unique<TIdHeaderList>()),
      FExtraHeaders(std::make_unique<TIdHeaderList>())
{
}

TIdMessagePart::~TIdMessagePart() = default;

void TIdMessagePart::CopyContentsFrom(const TIdMessagePart& source)
{
    if (typeid(source) != typeid(*this))
        FailAssign(source.ClassName(), ClassName());
    CopyPartContents(source);
}

void TIdMessagePart::CopyPartContents(const TIdMessagePart& source)
{
    SetContentTransfer(source.ContentTransfer());
    SetContentType(source.ContentType());
    SetExtraHeaders(source.ExtraHeaders());
}

void TIdMessagePart::SetExtraHeaders(const TStringList& lines)
{
    FExtraHeaders->Assign(lines);
}

std::string TIdMessagePart::ContentType() const
{
    return FPartHeaderLines->HeaderValue("Content-Type");
}

void TIdMessagePart::SetContentType(std::string_view value)
{
    FPartHeaderLines->HeaderValue("Content-Type", value);
}

std::string TIdMessagePart::ContentTransfer() const
{
    return FPartHeaderLines->HeaderValue("Content-Transfer-Encoding");
}

void TIdMessagePart::SetContentTransfer(std::string_view value)
{
    FPartHeaderLines->HeaderValue("Content-Transfer-Encoding", value);
}

TIdText::TIdText(TIdMessageParts::TPartKey, TIdMessageParts& collection) : TIdMessagePart(collection) {}

TIdText::TIdText(TIdMessageParts::TPartKey, TIdMessageParts& collection, const TStringList& lines)
    : TIdMessagePart(collection), FTextLines(lines)
{
}

void TIdText::CopyContentsFrom(const TIdMessagePart& source)
{
    TIdMessagePart::CopyContentsFrom(source);
    FTextLines.Assign(static_cast<const TIdText&>(source).FTextLines);
}

TIdAttachment::TIdAttachment(TIdMessageParts::TPartKey, TIdMessageParts& collection, std::string dataFilePath)
    : TIdMessagePart(collection), FDataFilePath(std::move(dataFilePath))
{
    size_t cut = FDataFilePath.find_last_of("\\:/");
    FPartFileName = cut == std::string::npos ? FDataFilePath : FDataFilePath.substr(cut + 1);
}

TIdAttachment::~TIdAttachment()
{
    // A file that is already gone needs no deleting.
    if (FOwnsDataFile && !FDataFilePath.empty())
        ::unlink(FDataFilePath.c_str());
}

void TIdAttachment::CopyContentsFrom(const TIdMessagePart& source)
{
    TIdMessagePart::CopyContentsFrom(source);
    const auto& attachment = static_cast<const TIdAttachment&>(source);
    SetPartDisposition(attachment.PartDisposition());
    FPartFileName = attachment.FPartFileName;
}

std::string TIdAttachment::PartDisposition() const
{
    return PartHeaderLines().HeaderValue("Content-Disposition");
}

void TIdAttachment::SetPartDisposition(std::string_view value)
{
    PartHeaderLines().HeaderValue("Content-Disposition", value);
}

bool TIdAttachment::CopyDataFileTo(const std::string& destination) const
{
    try {
        CopyFileNoReplace(FDataFilePath, destination);
    } catch (const EInOutError&) {
        throw EIdException("Error saving attachment.");
    }
    return true;
}

void TIdAttachment::WriteEncoded(TStream& destination) const
{
    WriteEncoded(destination, *Collection().AttachmentEncoderInfo());
}

void TIdAttachment::WriteEncoded(TStream& destination, const TIdMessageEncoderInfo& encoderInfo) const
{
    std::unique_ptr<TIdMessageEncoder> encoder = encoderInfo.EncoderClass()(nullptr);
    encoder->SetFilename(FPartFileName);
    encoder->EncodeNamedFile(FDataFilePath, destination);
}

// ------------------------------------------------------------------- message

TIdMessage::TIdMessage(TComponent* owner)
    : TIdBaseComponent(owner), FRecipients(std::make_unique<TIdEMailAddressList>()), FBccList(std::make_unique<TIdEMailAddressList>()),
      FCCList(std::make_unique<TIdEMailAddressList>()), FPartList(std::make_unique<TIdMessageParts>(*this)),
      FHeaderLines(std::make_unique<TIdHeaderList>()), FFrom(std::make_unique<TIdEMailAddressItem>()),
      FReplyTo(std::make_unique<TIdEMailAddressList>()), FSender(std::make_unique<TIdEMailAddressItem>()),
      FExtraHeaders(std::make_unique<TIdHeaderList>()), FReceiptRecipient(std::make_unique<TIdEMailAddressItem>())
{
    ResetContents();
    FEncoding = TIdMessageEncoding::meMIME;
}

TIdMessage::~TIdMessage() = default;

void TIdMessage::SetExtraHeaders(const TStringList& lines)
{
    FExtraHeaders->Assign(lines);
}

void TIdMessage::SetEncoding(TIdMessageEncoding value)
{
    FEncoding = value;
    SetAttachmentEncoding(value == TIdMessageEncoding::meUU ? "UUE" : "MIME");
}

void TIdMessage::CallInitializeISO(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)
{
    if (FOnInitializeISO)
        FOnInitializeISO(VTransferHeader, VHeaderEncoding, VCharSet);
}

void TIdMessage::ResetContents()
{
    ResetHeaderFields();
    ResetBody();
}

void TIdMessage::ResetHeaderFields()
{
    FCCList->Clear();
    FBccList->Clear();
    FDate = 0.0;
    FFrom->SetText("");
    FNewsGroups.Clear();
    FOrganization.clear();
    FReferences.clear();
    FReplyTo->Clear();
    FSubject.clear();
    FRecipients->Clear();
    FPriority = TIdMessagePriority::mpNormal;
    FReceiptRecipient->SetText("");
    FContentType.clear();
    FCharSet.clear();
    FContentTransferEncoding.clear();
    FContentDisposition.clear();
    FSender->SetText("");
    FHeaderLines->Clear();
    FHeaderCut = false;
    FExtraHeaders->Clear();
    FBoundaryStack.Clear();
    SetUseNowForDate(true);
}

void TIdMessage::ResetBody()
{
    FPartList->Clear();
    FBody.Clear();
}

void TIdMessage::CharsetFromContentType()
{
    FCharSet = ParameterValue(FContentType, "CHARSET=");
}

void TIdMessage::ApplyHeaderLines()
{
    const THeaderValues values(*FHeaderLines);
    FContentType = values.Get(hContentType);
    CharsetFromContentType();
    FContentTransferEncoding = values.Get(hContentTransferEncoding);
    FContentDisposition = values.Get(hContentDisposition);
    FSubject = DecodeEncodedWords(values.Get(hSubject));
    WriteAddressText([&] { ReadFirstMailbox(*FFrom, values.Get(hFrom)); });
    DecodeName(*FFrom);
    FMessageId = values.Get(hMessageId);
    SplitCommaList(FNewsGroups, values.Get(hNewsgroups));
    ReadAddressList(*FRecipients, values.Get(hTo));
    ReadAddressList(*FCCList, values.Get(hCc));
    FOrganization = values.Get(hOrganization);
    WriteAddressText([&] { ReadFirstMailbox(*FReceiptRecipient, values.Get(hDispositionNotificationTo)); });
    if (FReceiptRecipient->Text().empty())
        WriteAddressText([&] { ReadFirstMailbox(*FReceiptRecipient, values.Get(hReturnReceiptTo)); });
    FReferences = values.Get(hReferences);
    WriteAddressText([&] { FReplyTo->SetListText(values.Get(hReplyTo)); });
    FDate = MailDateToLocal(values.Get(hDate));
    WriteAddressText([&] { ReadFirstMailbox(*FSender, values.Get(hSender)); });
    std::string priority = values.Get(hPriority);
    FPriority = PriorityFromText(priority.empty() ? values.Get(hXPriority) : priority);
    FBoundaryStack.Push(TIdMIMEBoundary::FindBoundary(FContentType));
}

TIdMessagePriority PriorityFromText(std::string_view text)
{
    std::string lower = LowerCase(text);
    if (lower.find("urgent") != std::string::npos)
        return TIdMessagePriority::mpHigh;
    if (lower.find("non-priority") != std::string::npos)
        return TIdMessagePriority::mpLow;
    std::string word = Trim(text);
    word = Trim(word.substr(0, word.find(' ')));
    int32_t number = 3;
    if (!TryStrToInt(word, number) && !TryHexToInt(word, number))
        number = 3;
    // Stored in one byte as it stands: 0 gives 255, 6 gives 5.
    return static_cast<TIdMessagePriority>(static_cast<uint8_t>(static_cast<int64_t>(number) - 1));
}

// ------------------------------------------------------------------- sending

namespace {

// The Newsgroups value: the items joined by commas, an item that holds a
// blank, a control character, a comma or a double quote in double quotes
// with its double quotes doubled; a single empty item gives two double quotes.
std::string NewsgroupsText(const TStringList& groups)
{
    if (groups.Count() == 1 && groups[0].empty())
        return "\"\"";
    std::string text;
    for (int i = 0; i < groups.Count(); ++i) {
        const std::string& group = groups[i];
        if (i > 0)
            text += ',';
        const bool quoted = std::any_of(group.begin(), group.end(),
            [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"'; });
        if (!quoted) {
            text += group;
            continue;
        }
        text += '"';
        for (char c : group) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

} // namespace

std::unique_ptr<TIdHeaderList> TIdMessage::BuildHeaderLines()
{
    FPartList->RecountParts();
    const bool mime = FEncoding == TIdMessageEncoding::meMIME;
    if (!mime) {
        if (FPartList->CountOfRelatedParts() > 0 || FPartList->CountOfTextParts() > 0)
            throw EIdMessageException("Invalid Encoding. UU only allows Body and Attachments");
        // The Body and the blocks are the whole body, under no transfer
        // encoding: they go as they stand or not at all.
        if (SentTransferEncoding(FBody, "8bit", false) != "8bit")
            throw EIdMessageException("Invalid Encoding. UU only allows Body lines of at most 998 octets without NUL");
    } else {
        // A MIME message sends its attachments in base64 whichever encoder is
        // selected (its parts say so), so its content type is the MIME one.
        TIdMessageEncoderList::FindEncoderInfo("MIME").PrepareMessageHeaders(*this);
    }
    CheckHeaderLines(*FExtraHeaders);

    TTransfer transfer = TTransfer::bit8;
    char letter = 'B';
    std::string charset;
    PickSendingCharset(transfer, letter, charset);
    const std::string textCharSet = TextCharSetOf(transfer, charset);

    auto lines = std::make_unique<TIdHeaderList>();
    if (FHeaderLines->Count() > 0)
        lines->Assign(*FHeaderLines);
    // The values come folded for sending, only where a fold changes nothing
    // a reader sees; the list itself cuts no line a message can hold.
    lines->FoldColumn = static_cast<int>(MaxMessageLineLength) + 1;
    // The header list's value write keeps any caller's text from ending a
    // header line early and so starting a header of its own.
    const auto write = [&](std::string_view name, std::string_view value) {
        lines->HeaderValue(name, FoldSentHeaderValue(name, value));
    };
    // A value begins after its name, a colon and a blank.
    const auto text = [&](std::string_view name, std::string_view value) {
        write(name, MakeEncodedWords(value, TIdCharSet(), letter, transfer, charset, name.size() + 2));
    };
    const auto address = [&](std::string_view name, const TIdEMailAddressItem& item) {
        write(name, MakeAddressItemText(item, letter, transfer, charset, name.size() + 2));
    };
    const auto addresses = [&](std::string_view name, const TIdEMailAddressList& list) {
        write(name, MakeAddressListText(list, letter, transfer, charset, name.size() + 2));
    };
    address("From", *FFrom);
    text("Subject", FSubject);
    addresses("To", *FRecipients);
    addresses("Cc", *FCCList);
    write("Newsgroups", NewsgroupsText(FNewsGroups));
    if (mime) {
        // Without parts the Body is the whole content: the labels say how the
        // writer sends it, and then call for the MIME version too.
        const bool parts = FPartList->ItemCount() > 0;
        const bool toJis = SystemTransfer() == TTransfer::iso2022jp;
        const std::string transferEncoding = SentBodyTransferEncoding();
        // The charset is named in what is sent, not added to the field, so
        // that every write sends the same.
        const std::string labelled = FCharSet.empty() ? FContentType : WithCharSet(FContentType, FCharSet);
        std::string contentType = labelled;
        if (!parts && NeedsCharSet(FBody, toJis))
            contentType = WithCharSet(labelled, toJis ? "ISO-2022-JP" : textCharSet);
        const bool mimeVersion = parts || transferEncoding != FContentTransferEncoding || contentType != labelled;
        write("Content-Type", contentType);
        if (mimeVersion)
            write("MIME-Version", "1.0");
        write("Content-Transfer-Encoding", transferEncoding);
    } else if (NeedsCharSet(FBody, false)) {
        write("Content-Type", WithCharSet("", textCharSet));
        write("MIME-Version", "1.0");
        write("Content-Transfer-Encoding", "8bit");
    }
    address("Sender", *FSender);
    addresses("Reply-To", *FReplyTo);
    text("Organization", FOrganization);
    address("Disposition-Notification-To", *FReceiptRecipient);
    write("References", FReferences);
    write("Date", FormatMailDate(UseNowForDate() ? Now() : FDate, false));
    write("X-Priority", IntToStr(static_cast<int>(FPriority) + 1));
    write("X-Library", "Tresavio Mail 8.21");
    // The extra headers pass the same guard as the values above.
    for (const std::string& line : *FExtraHeaders)
        lines->AddStrings(HeaderLinesOf(line));
    return lines;
}

void TIdMessage::PickSendingCharset(TTransfer& transfer, char& letter, std::string& charset)
{
    PickHeaderCharset(transfer, letter, charset);
    CallInitializeISO(transfer, letter, charset);
}

std::string TIdMessage::TextCharSetOf(TTransfer transfer, const std::string& headerCharset) const
{
    if (!FCharSet.empty())
        return FCharSet;
    // ISO-2022-JP headers are converted from Shift-JIS, which the texts are
    // in then.
    return transfer == TTransfer::iso2022jp ? "Shift_JIS" : headerCharset;
}

std::string TIdMessage::SentTextCharSet()
{
    TTransfer transfer = TTransfer::bit8;
    char letter = 'B';
    std::string charset;
    PickSendingCharset(transfer, letter, charset);
    return TextCharSetOf(transfer, charset);
}

std::string TIdMessage::SentBodyTransferEncoding() const
{
    if (FEncoding != TIdMessageEncoding::meMIME || FPartList->ItemCount() > 0 || !IsTextType(FContentType))
        return FContentTransferEncoding;
    return SentTransferEncoding(FBody, FContentTransferEncoding, SystemTransfer() == TTransfer::iso2022jp);
}

std::string SentTransferEncoding(const TStringList& lines, std::string_view label, bool toJis)
{
    if (SameTextIgnoringCase(label, "quoted-printable") || SameTextIgnoringCase(label, "base64"))
        return std::string(label);
    bool sevenBit = true;
    bool eightBit = true;
    const auto judge = [&](std::string_view piece) {
        const bool fitsLine = piece.size() <= MaxMessageLineLength && piece.find('\0') == std::string_view::npos;
        eightBit = eightBit && fitsLine;
        sevenBit = sevenBit && fitsLine
            && std::none_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    };
    for (const std::string& line : lines) {
        if (toJis)
            ForEachLinePiece(ShiftJisToJis(line), judge);
        else
            ForEachLinePiece(line, judge);
        if (!eightBit)
            break;
    }
    if (label.empty() || SameTextIgnoringCase(label, "7bit"))
        return sevenBit ? std::string(label) : "quoted-printable";
    if (SameTextIgnoringCase(label, "8bit"))
        return eightBit ? std::string(label) : "quoted-printable";
    // "binary" and any label the writer has no encoder for name the form
    // the lines fit.
    if (sevenBit)
        return "7bit";
    return eightBit ? "8bit" : "quoted-printable";
}

bool NeedsCharSet(const TStringList& lines, bool toJis)
{
    return std::any_of(lines.begin(), lines.end(), [toJis](const std::string& line) {
        if (toJis)
            return ShiftJisToJis(line).find('\x1b') != std::string::npos;
        return std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    });
}

bool IsTextType(std::string_view contentType)
{
    const std::string type = MediaType(contentType);
    return type.empty() || type.starts_with("text/");
}

std::string WithCharSet(std::string_view contentType, std::string_view charset)
{
    if (!IsTextType(contentType))
        return std::string(contentType);
    for (const THeaderParameter& parameter : HeaderParameters(contentType))
        if (SameTextIgnoringCase(parameter.Name, "charset"))
            return std::string(contentType);
    const std::string text = MediaType(contentType).empty() ? "text/plain" : std::string(contentType);
    return text + "; charset=\"" + std::string(charset) + "\"";
}
