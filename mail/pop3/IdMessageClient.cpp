#include "IdMessageClient.h"

#include "IdCoderHeader.h"
#include "IdCoderQuotedPrintable.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageCoder.h"
#include "IdMessageCoderMIME.h"
#include "IdSentHeader.h"
#include "IdTCPStream.h"
#include "TempFile.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Keeps a progress phase open for one block; closes it however the block
// ends.
class TProgressPhase {
public:
    TProgressPhase(TIdComponent& component, TWorkMode mode) : FComponent(component), FMode(mode)
    {
        FComponent.BeginProgress(FMode, 0);
    }
    // The end of a block that went through whole; OnWorkEnd may raise here.
    void End()
    {
        FOpen = false;
        FComponent.EndProgress(FMode);
    }
    ~TProgressPhase()
    {
        if (!FOpen)
            return;
        try {
            FComponent.EndProgress(FMode);
        } catch (...) {
            // The block's own failure is under way and is the one reported;
            // a handler's exception must not escape a destructor.
        }
    }
    TProgressPhase(const TProgressPhase&) = delete;
    TProgressPhase& operator=(const TProgressPhase&) = delete;

private:
    TIdComponent& FComponent;
    TWorkMode FMode;
    bool FOpen = true;
};

// Deletes a data file unless an attachment has taken it over, so that a part
// whose decoding failed leaves no file behind.
class TDataFileGuard {
public:
    explicit TDataFileGuard(std::string path) : FPath(std::move(path)) {}
    ~TDataFileGuard()
    {
        if (!FPath.empty())
            ::unlink(FPath.c_str());
    }
    TDataFileGuard(const TDataFileGuard&) = delete;
    TDataFileGuard& operator=(const TDataFileGuard&) = delete;

    void Release() { FPath.clear(); }

private:
    std::string FPath;
};

[[noreturn]] void RaiseHeaderTooLarge()
{
    throw EIdHeaderTooLarge();
}

[[noreturn]] void RaiseBodyTooLarge()
{
    throw EIdBodyTooLarge();
}

// A line outside any part loses one "." of the POP3 dot-stuffing.
void Unstuff(std::string& line)
{
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.')
        line.erase(0, 1);
}

} // namespace

TIdMessageClient::TIdMessageClient(TComponent* owner) : TIdTCPClient(owner) {}

void TIdMessageClient::ReadMessageHeader(TIdMessage& message, const std::string& endText, std::string& lastLine)
{
    TProgressPhase phase(*this, TWorkMode::wmRead);
    const TInputBound bound(*this, MaxHeaderReadSize, RaiseHeaderTooLarge);
    // Bytes of the block kept, each line counted with a CR LF.
    uint64_t kept = 0;
    // A field whose line did not fit goes with its continuation lines, so
    // that none of them is taken for part of the field before it.
    bool droppingField = false;
    for (;;) {
        const uint64_t room = MaxHeaderBlockSize - kept;
        // A line that does not fit is still read far enough to tell whether it ends the block.
        std::optional<std::string> received
            = ReceiveLineWithin(std::max<uint64_t>({room >= 2 ? room - 2 : 0, endText.size(), 1}));
        const bool whole = received.has_value();
        std::string line = whole ? std::move(*received) : std::string();
        if (whole && ((endText.empty() && line == ".") || line == endText)) {
            lastLine = std::move(line);
            break;
        }
        if (whole && line.empty())
            continue;
        const bool continuation = whole && (line.front() == ' ' || line.front() == '\t');
        if (!whole || line.size() + 2 > room || (droppingField && continuation)) {
            droppingField = true;
            message.SetHeaderCut(true);
            continue;
        }
        droppingField = false;
        kept += line.size() + 2;
        // TOP and RETR stuff header lines as they stuff body lines.
        Unstuff(line);
        message.HeaderLines().Add(std::move(line));
    }
    message.ApplyHeaderLines();
    phase.End();
}

void TIdMessageClient::ReadMessageBody(TIdMessage& message, const std::string& endLine)
{
    // A line is bounded by the body's bound alone: real mail holds lines of
    // megabytes (HTML without line breaks).
    const TLongLines longLines(*this, std::numeric_limits<int>::max());
    const TInputBound bound(*this, FMaxBodySize > 0 ? static_cast<uint64_t>(FMaxBodySize) : UINT64_MAX, RaiseBodyTooLarge);
    if (message.NoDecode()) {
        ReceiveLinesUntil(&message.Body(), endLine, true);
        return;
    }
    TProgressPhase phase(*this, TWorkMode::wmRead);
    bool messageEnd = false;
    bool beforeFirstPart = true;
    do {
        std::string line = ReceiveLine("\n", -1, -1);
        if (line == endLine)
            break;
        std::unique_ptr<TIdMessageDecoder> decoder = TIdMessageDecoderList::DetectPartStart(message, line);
        if (!decoder) {
            if (!CloseMultipartsAt(message, line, beforeFirstPart)) {
                Unstuff(line);
                message.Body().Add(std::move(line));
            }
            continue;
        }
        beforeFirstPart = false;
        while (decoder) {
            decoder->SetLineSource(std::make_unique<TIdTCPStream>(*this));
            decoder->ReadPartHeader();
            switch (decoder->PartKind()) {
            case TIdPartKind::pkText:
                decoder = StoreTextPart(message, *decoder, messageEnd);
                break;
            case TIdPartKind::pkAttachment:
                decoder = StoreAttachmentPart(message, *decoder, messageEnd);
                break;
            default:
                throw EIdException("Unknown Message Part Type.");
            }
        }
    } while (!messageEnd);
    phase.End();
}

std::unique_ptr<TIdMessageDecoder> TIdMessageClient::StoreTextPart(
    TIdMessage& message, TIdMessageDecoder& decoder, bool& messageEnd)
{
    TMemoryStream buffer;
    std::unique_ptr<TIdMessageDecoder> next = decoder.DecodeBodyTo(buffer, messageEnd);
    TIdText& text = message.PartList().Add<TIdText>();
    text.SetContentType(decoder.PartHeaderValues().Values("Content-Type"));
    text.SetContentTransfer(decoder.PartHeaderValues().Values("Content-Transfer-Encoding"));
    // NUL bytes cannot be shown as text; dropping them alone keeps the rest of the part.
    const std::string& bytes = buffer.Data();
    if (bytes.find('\0') == std::string::npos) {
        text.TextLines().SetText(bytes);
    } else {
        std::string kept = bytes;
        kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
        text.TextLines().SetText(kept);
    }
    return next;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageClient::StoreAttachmentPart(
    TIdMessage& message, TIdMessageDecoder& decoder, bool& messageEnd)
{
    std::unique_ptr<TFileStream> file = CreateTempFile("Attm");
    const std::string path = file->FileName();
    TDataFileGuard guard(path);
    std::unique_ptr<TIdMessageDecoder> next = decoder.DecodeBodyTo(*file, messageEnd);
    // Flushed before an attachment refers to the file, so that a write
    // failure is reported instead of leaving a short file.
    file->Flush();
    file.reset();

    TIdAttachment& attachment = message.PartList().Add<TIdAttachment>();
    attachment.SetContentType(decoder.PartHeaderValues().Values("Content-Type"));
    attachment.SetContentTransfer(decoder.PartHeaderValues().Values("Content-Transfer-Encoding"));
    attachment.SetPartDisposition(decoder.PartHeaderValues().Values("Content-Disposition"));
    attachment.SetPartFileName(decoder.PartFileName());
    attachment.SetDataFilePath(path);
    attachment.SetOwnsDataFile(true);
    guard.Release();
    return next;
}

// ------------------------------------------------------------------- writing

namespace {

const std::string Preamble = "This is a multi-part message in MIME format";
const std::string EightBlanks = "        ";

std::string Delimiter(const std::string& boundary)
{
    return "--" + boundary;
}

std::string ClosingDelimiter(const std::string& boundary)
{
    return "--" + boundary + "--";
}

// Passes text to output in pieces, with one more "." before every "." that
// begins a line (lineStart tells whether text begins one): whatever carries
// the message takes a line "." for its end. Dots are rare in message lines
// (base64 has none), so the search goes from dot to dot rather than from line
// to line.
template <typename Write>
void WriteDotStuffed(std::string_view text, bool lineStart, Write&& output)
{
    size_t start = 0;
    for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        if (dot == 0 ? lineStart : text[dot - 1] == '\n') {
            output(text.substr(start, dot - start));
            output(std::string_view("."));
            start = dot;
        }
    }
    output(text.substr(start));
}

// The text as WriteDotStuffed passes it on, beginning a line.
std::string DotStuffed(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 1);
    WriteDotStuffed(text, true, [&result](std::string_view piece) { result += piece; });
    return result;
}

// Dot-stuffs the encoded lines of an attachment on their way to the target.
class TDotStuffedStream : public TStream {
public:
    explicit TDotStuffedStream(TStream& target) : FTarget(target) {}

    int64_t ReadIntoBuffer(void*, int64_t) override { return 0; }
    int64_t WriteFromBuffer(const void* buffer, int64_t count) override
    {
        if (count <= 0)
            return 0;
        const std::string_view text(static_cast<const char*>(buffer), static_cast<size_t>(count));
        WriteDotStuffed(text, FLineStart, [this](std::string_view piece) { FTarget.WriteText(piece); });
        FLineStart = text.back() == '\n';
        return count;
    }
    int64_t MovePosition(int64_t, TSeekOrigin) override { return -1; }
    const char* ClassName() const override { return "TDotStuffedStream"; }

private:
    TStream& FTarget;
    bool FLineStart = true;
};

// Collects the body's many short sends into large ones. Close sends what is
// held; when the write fails before, the bytes held are dropped with it. A
// buffer the caller opened is joined instead: it keeps what it holds and
// stays open for the caller to close.
class TWriteBuffer {
public:
    explicit TWriteBuffer(TIdTCPConnection& connection)
        : FConnection(connection), FOwn(!connection.WriteBufferOpen())
    {
        if (FOwn)
            FConnection.OpenWriteBuffer();
    }
    ~TWriteBuffer()
    {
        if (FOwn)
            FConnection.CancelWriteBuffer();
    }
    TWriteBuffer(const TWriteBuffer&) = delete;
    TWriteBuffer& operator=(const TWriteBuffer&) = delete;

    void Close()
    {
        if (FOwn)
            FConnection.CloseWriteBuffer();
        FOwn = false;
    }

private:
    TIdTCPConnection& FConnection;
    bool FOwn;
};

// Runs one step of writing a message. A message cut short must not reach the
// peer as if whole: when the step fails, the connection is dropped, so that
// the transfer it belongs to can no longer be completed with the lines that
// went before.
template <typename Step>
void DroppingOnFailure(TIdTCPConnection& connection, Step&& step)
{
    try {
        step();
    } catch (...) {
        connection.DropConnection();
        throw;
    }
}

// The text part of a message that counted one.
TIdText& OnlyTextPart(TIdMessage& message)
{
    TIdMessageParts& parts = message.PartList();
    int i = 0;
    while (dynamic_cast<TIdText*>(&parts.PartAt(i)) == nullptr)
        ++i;
    return static_cast<TIdText&>(parts.PartAt(i));
}

// The part of a file name after its last backslash or colon, with line breaks
// as blanks and without NUL, so that it stays within its header line.
std::string HeaderFileName(const std::string& name)
{
    const size_t cut = name.find_last_of("\\:");
    return OneLineText(cut == std::string::npos ? std::string_view(name) : std::string_view(name).substr(cut + 1));
}

// The lines that give a file name as the parameter (name or filename) that
// ends a part header's value: the name in double quotes when it is printable
// ASCII without a double quote or backslash (which would end or escape the
// quotes) or "=?" (which readers take for the start of an encoded word) and
// fits its line; otherwise in the extended form that holds any bytes, named
// in the charset the name is in, with every byte but letters, digits and
// !#$&+-.^_`|~ written as "%" and two hexadecimal digits, in pieces
// parameter*0*, parameter*1*, ... of one line each.
std::vector<std::string> FileNameParameterLines(std::string_view parameter, std::string_view name,
    std::string_view charset)
{
    const std::string quoted = EightBlanks + std::string(parameter) + "=\"" + std::string(name) + "\"";
    const bool plain = std::all_of(name.begin(), name.end(),
                           [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; })
        && name.find("=?") == std::string_view::npos;
    if (plain && quoted.size() <= MaxMessageLineLength)
        return {quoted};

    static constexpr char Hex[] = "0123456789ABCDEF";
    static constexpr std::string_view Kept = "!#$&+-.^_`|~";
    constexpr size_t PieceLength = 60;
    std::vector<std::string> lines;
    std::string piece = std::string(charset) + "''";
    const auto addLine = [&] {
        lines.push_back(EightBlanks + std::string(parameter) + "*" + IntToStr(static_cast<int64_t>(lines.size())) + "*="
            + piece);
        piece.clear();
    };
    for (const char c : name) {
        if (piece.size() >= PieceLength)
            addLine();
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit || Kept.find(c) != std::string_view::npos) {
            piece += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            piece += '%';
            piece += Hex[byte >> 4];
            piece += Hex[byte & 15];
        }
    }
    addLine();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        lines[i] += ';';
    return lines;
}

// The line with each CR, LF or CR LF in it, and at its end, as CR LF.
std::string WithCrLfLineEnds(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 2);
    ForEachLinePiece(line, [&text](std::string_view piece) { text.append(piece).append("\r\n"); });
    return text;
}

// The extra header lines of every part, checked before any byte is sent.
void CheckPartHeaderLines(const TIdMessage& message)
{
    const TIdMessageParts& parts = message.PartList();
    for (int i = 0; i < parts.ItemCount(); ++i)
        CheckHeaderLines(parts.PartAt(i).ExtraHeaders());
}

// Calls line with each line of the file, without its LF and a CR before it,
// a last line without an LF too, reading the file a block at a time.
template <typename Line>
void ForEachFileLine(const std::string& path, Line&& line)
{
    constexpr int64_t BlockBytes = 64 * 1024;
    TFileStream file(path, TFileMode::fmOpenRead);
    std::string block(static_cast<size_t>(BlockBytes), '\0');
    std::string pending;
    for (int64_t got = 0; (got = file.ReadIntoBuffer(block.data(), BlockBytes)) > 0;) {
        const std::string_view data(block.data(), static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end = data.find('\n'); end != std::string_view::npos; end = data.find('\n', start)) {
            pending.append(data.substr(start, end - start));
            if (!pending.empty() && pending.back() == '\r')
                pending.pop_back();
            line(std::string_view(pending));
            pending.clear();
            start = end + 1;
        }
        pending.append(data.substr(start));
    }
    if (!pending.empty())
        line(std::string_view(pending));
}

// The encoding in which the lines of a message attached whole (of the
// message media type given) can go as they stand: "7bit" when they hold
// ASCII only, "8bit" when they hold bytes beyond it and the type allows 8bit
// (all but message/partial and message/external-body); empty when they hold
// a NUL, a CR of their own or more than MaxMessageLineLength octets.
std::string MessageLinesEncoding(const std::string& path, std::string_view mediaType)
{
    bool fits = true;
    bool eightBit = false;
    ForEachFileLine(path, [&](std::string_view line) {
        fits = fits && line.size() <= MaxMessageLineLength
            && line.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
        eightBit = eightBit
            || std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    });
    if (!fits)
        return {};
    if (!eightBit)
        return "7bit";
    return mediaType == "message/partial" || mediaType == "message/external-body" ? std::string() : "8bit";
}

// The encoder with which the message's attachments are written: base64 in a
// MIME message, whose part headers say so; in a message of uuencoded blocks
// the selected encoder, uuencode where base64 is selected, which that message
// has no label for.
const TIdMessageEncoderInfo& AttachmentEncoder(const TIdMessage& message)
{
    const TIdMessageEncoderInfo& base64 = TIdMessageEncoderList::FindEncoderInfo("MIME");
    if (message.Encoding() == TIdMessageEncoding::meMIME)
        return base64;
    const TIdMessageEncoderInfo* selected = message.PartList().AttachmentEncoderInfo();
    return selected == &base64 ? TIdMessageEncoderList::FindEncoderInfo("UUE") : *selected;
}

} // namespace

void TIdMessageClient::SendStuffedLine(std::string_view line)
{
    // Most pieces need no stuffing; they go out as they are, without a copy.
    ForEachLinePiece(line, [this](std::string_view piece) {
        if (piece.starts_with('.'))
            SendLine(DotStuffed(piece));
        else
            SendLine(piece);
    });
}

void TIdMessageClient::SendStuffedLines(const TStringList& lines)
{
    for (const std::string& line : lines)
        SendStuffedLine(line);
}

void TIdMessageClient::SendHeaderLine(std::string_view line)
{
    for (const std::string& headerLine : HeaderLinesOf(line))
        SendStuffedLine(headerLine);
}

void TIdMessageClient::SendQuotedPrintableLine(std::string_view line)
{
    SendText(DotStuffed(TIdEncoder::EncodeOnce<TIdEncoderQuotedPrintable>(WithCrLfLineEnds(line))));
}

void TIdMessageClient::SendTextLines(const TStringList& lines, std::string_view transferEncoding, bool toJis)
{
    if (SameTextIgnoringCase(transferEncoding, "base64")) {
        TMemoryStream text;
        for (const std::string& line : lines)
            text.WriteText(WithCrLfLineEnds(toJis ? ShiftJisToJis(line) : line));
        TIdTCPStream connectionStream(*this);
        TIdMessageEncoderMIME().EncodeInto(text, connectionStream);
        return;
    }
    const bool quotedPrintable = SameTextIgnoringCase(transferEncoding, "quoted-printable");
    const auto send = [&](std::string_view text) {
        if (quotedPrintable)
            SendQuotedPrintableLine(text);
        else
            SendStuffedLine(text);
    };
    // Each line is copied only where it is converted.
    for (const std::string& line : lines) {
        if (toJis)
            send(ShiftJisToJis(line));
        else
            send(line);
    }
}

void TIdMessageClient::WriteMessage(TIdMessage& message, bool headersOnly)
{
    if (message.NoEncode()) {
        DroppingOnFailure(*this, [&] {
            SendStuffedLines(message.HeaderLines());
            SendLine("");
            if (!headersOnly) {
                TWriteBuffer buffer(*this);
                SendStuffedLines(message.Body());
                buffer.Close();
            }
        });
        return;
    }
    // Every refusal comes before the first byte, so that a message refused
    // leaves the connection as it was.
    if (!headersOnly)
        CheckPartHeaderLines(message);
    WriteMessageHeader(message);
    DroppingOnFailure(*this, [&] {
        SendLine("");
        if (!headersOnly)
            WriteMessageBody(message);
    });
}

void TIdMessageClient::WriteMessageHeader(TIdMessage& message)
{
    const std::unique_ptr<TIdHeaderList> lines = message.BuildHeaderLines();
    DroppingOnFailure(*this, [&] {
        for (const std::string& line : *lines)
            SendHeaderLine(line);
    });
}

void TIdMessageClient::WriteBodyLines(TIdMessage& message)
{
    SendStuffedLines(message.Body());
}

void TIdMessageClient::WritePlainTextPart(TIdMessage& message, const std::string& textCharSet)
{
    const std::string transferEncoding = SentTransferEncoding(message.Body(), "7bit", false);
    std::string contentType = "text/plain";
    if (NeedsCharSet(message.Body(), false))
        contentType = WithCharSet(contentType, textCharSet);
    SendHeaderLine("Content-Type: " + contentType);
    SendLine("Content-Transfer-Encoding: " + transferEncoding);
    SendLine("");
    if (transferEncoding == "7bit")
        WriteBodyLines(message);
    else
        SendTextLines(message.Body(), transferEncoding, false);
}

void TIdMessageClient::WriteTextParts(TIdMessage& message, const std::string& boundary, bool emptyLineAfterEach)
{
    TIdMessageParts& parts = message.PartList();
    for (int i = 0; i < parts.ItemCount(); ++i) {
        auto* text = dynamic_cast<TIdText*>(&parts.PartAt(i));
        if (text == nullptr)
            continue;
        SendLine(Delimiter(boundary));
        ReportStatusFormatted(TIdStatus::hsStatusText, "Encoding text");
        EmitTextPart(*text);
        if (emptyLineAfterEach)
            SendLine("");
    }
}

void TIdMessageClient::WriteMessageBody(TIdMessage& message)
{
    CheckPartHeaderLines(message);
    DroppingOnFailure(*this, [&] { WriteMessageParts(message); });
}

void TIdMessageClient::WriteMessageParts(TIdMessage& message)
{
    const bool toJis = SystemTransfer() == TTransfer::iso2022jp;
    const bool mime = message.Encoding() == TIdMessageEncoding::meMIME;
    const TIdMessageParts& parts = message.PartList();
    const int textParts = parts.CountOfTextParts();
    // Only parts need boundaries, and finding them reads every line.
    const TIdMessageBoundaries boundaries = parts.CountOfAttachments() > 0 || textParts > 0
        ? MessageBoundaries(message)
        : TIdMessageBoundaries{};
    // Body lines beside text parts are sent as a part of their own, so that
    // neither the caller's Body nor a single text part is left out.
    const bool bodyBesideTexts = textParts > 0 && message.Body().Count() > 0;
    const std::string textCharSet = message.SentTextCharSet();
    TProgressPhase phase(*this, TWorkMode::wmWrite);
    TWriteBuffer buffer(*this);
    if (parts.CountOfAttachments() < 1) {
        if (textParts < 1) {
            ReportStatusFormatted(TIdStatus::hsStatusText, "Encoding text");
            // The Body is the whole content, sent as the header labelled it;
            // a Body of a type other than text holds its content encoded
            // already, as that label says.
            const std::string transferEncoding =
                mime && IsTextType(message.ContentType()) ? message.SentBodyTransferEncoding() : std::string();
            const bool encoded = SameTextIgnoringCase(transferEncoding, "quoted-printable")
                || SameTextIgnoringCase(transferEncoding, "base64");
            if (encoded || toJis)
                SendTextLines(message.Body(), transferEncoding, toJis);
            else
                WriteBodyLines(message);
        } else {
            SendLine(Preamble);
            SendLine("");
            if (bodyBesideTexts) {
                SendLine(Delimiter(boundaries.Mixed));
                WritePlainTextPart(message, textCharSet);
                SendLine("");
            }
            WriteTextParts(message, boundaries.Mixed, false);
            SendLine(ClosingDelimiter(boundaries.Mixed));
        }
    } else {
        const std::string& outer = parts.CountOfRelatedParts() > 0 ? boundaries.Related : boundaries.Mixed;
        if (mime) {
            SendLine(Preamble);
            SendLine("");
            SendLine(Delimiter(outer));
            if (bodyBesideTexts) {
                WritePlainTextPart(message, textCharSet);
                SendLine("");
                SendLine(Delimiter(outer));
            }
        } else {
            WriteBodyLines(message);
            SendLine("");
        }
        if (textParts > 1) {
            SendLine("Content-Type: multipart/alternative; ");
            SendLine(EightBlanks + "boundary=\"" + boundaries.Alternative + "\"");
            SendLine("");
            WriteTextParts(message, boundaries.Alternative, true);
            SendLine(ClosingDelimiter(boundaries.Alternative));
        } else if (mime && textParts == 1) {
            ReportStatusFormatted(TIdStatus::hsStatusText, "Encoding text");
            EmitTextPart(OnlyTextPart(message));
        } else if (mime) {
            WritePlainTextPart(message, textCharSet);
        }
        for (int i = 0; i < parts.ItemCount(); ++i)
            if (auto* attachment = dynamic_cast<TIdAttachment*>(&parts.PartAt(i)))
                WriteAttachment(*attachment, mime, outer, textCharSet);
        if (mime)
            SendLine(ClosingDelimiter(outer));
    }
    buffer.Close();
    phase.End();
}

void TIdMessageClient::WriteAttachment(TIdAttachment& attachment, bool mime, const std::string& boundary,
    const std::string& textCharSet)
{
    ReportStatusFormatted(TIdStatus::hsStatusText, "Encoding attachment");
    // The 7bit or 8bit of a message attached whole that goes line by line.
    std::string lineEncoding;
    if (mime) {
        SendLine("");
        SendLine(Delimiter(boundary));
        if (attachment.ContentTransfer().empty())
            attachment.SetContentTransfer("base64");
        if (attachment.PartDisposition().empty())
            attachment.SetPartDisposition("attachment");
        if (attachment.ContentTransfer() == "base64" && attachment.ContentType().empty())
            attachment.SetContentType("application/octet-stream");
        // The data goes out in base64 whatever the part's own label says, and
        // the header says so; but a message attached whole may go in no
        // encoding but 7bit or 8bit (RFC 2046 section 5.2.1), and goes as
        // bytes where its lines fit neither.
        std::string contentType =
            attachment.ContentType().empty() ? "application/octet-stream" : attachment.ContentType();
        if (MediaType(contentType).starts_with("message/")) {
            lineEncoding = MessageLinesEncoding(attachment.DataFilePath(), MediaType(contentType));
            if (lineEncoding.empty())
                contentType = "application/octet-stream";
        }
        const std::string fileName = HeaderFileName(attachment.PartFileName());
        SendHeaderLine("Content-Type: " + contentType + ";");
        for (const std::string& line : FileNameParameterLines("name", fileName, textCharSet))
            SendLine(line);
        SendLine("Content-Transfer-Encoding: " + (lineEncoding.empty() ? std::string("base64") : lineEncoding));
        SendHeaderLine("Content-Disposition: " + attachment.PartDisposition() + ";");
        for (const std::string& line : FileNameParameterLines("filename", fileName, textCharSet))
            SendLine(line);
        for (const std::string& line : attachment.ExtraHeaders())
            SendHeaderLine(line);
        SendLine("");
    }
    if (!lineEncoding.empty()) {
        ForEachFileLine(attachment.DataFilePath(), [this](std::string_view line) { SendStuffedLine(line); });
    } else {
        TIdTCPStream connectionStream(*this);
        TDotStuffedStream stuffed(connectionStream);
        attachment.WriteEncoded(stuffed, AttachmentEncoder(attachment.Collection().Owner()));
    }
    SendLine("");
}

void TIdMessageClient::EmitTextPart(TIdText& part)
{
    if (part.ContentType().empty())
        part.SetContentType("text/plain");
    if (part.ContentTransfer().empty())
        part.SetContentTransfer("quoted-printable");
    // Text goes in the encoding its label names, or in one it fits where the
    // writer has none of that name, and text beyond ASCII names its charset.
    const std::string transferEncoding = SentTransferEncoding(part.TextLines(), part.ContentTransfer(), false);
    std::string contentType = part.ContentType();
    if (NeedsCharSet(part.TextLines(), false))
        contentType = WithCharSet(contentType, part.Collection().Owner().SentTextCharSet());
    SendHeaderLine("Content-Type: " + contentType);
    SendHeaderLine("Content-Transfer-Encoding: " + transferEncoding);
    for (const std::string& line : part.ExtraHeaders())
        SendHeaderLine(line);
    SendLine("");
    // Quoted-printable is stuffed after encoding, so that the lines a soft
    // line break starts are stuffed too; the part's own lines stay as the
    // caller gave them. The text keeps its bytes: neither quoted-printable
    // nor base64 leaves any that a conversion to ISO-2022-JP would change.
    SendTextLines(part.TextLines(), transferEncoding, false);
    SendLine("");
}
