#include "IdMessageClient.h"

#include "IdCoderHeader.h"
#include "IdCoderQuotedPrintable.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageCoder.h"
#include "IdMessageCoderMIME.h"
#include "IdTCPStream.h"
#include "TempFile.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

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
    const TInputBound bound(*this, MaxHeaderBlockSize, RaiseHeaderTooLarge);
    for (;;) {
        std::string line = ReceiveLine("\n", -1, -1);
        if ((endText.empty() && line == ".") || line == endText) {
            lastLine = std::move(line);
            break;
        }
        // TOP and RETR stuff header lines as they stuff body lines.
        Unstuff(line);
        if (!line.empty())
            message.HeaderLines().Add(std::move(line));
    }
    message.ApplyHeaderLines();
    phase.End();
}

void TIdMessageClient::ReadMessageBody(TIdMessage& message, const std::string& endLine)
{
    const TLongLines longLines(*this, MaxBodyLineLength);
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
const std::string MixedBoundary = "=_NextPart_2rfkzvxqsadvnqw3nerasdf";
const std::string RelatedBoundary = "=_NextPart_2relrfksadvnqzvxqw3nerasdf";
const std::string AlternativeBoundary = "=_NextPart_2altrfkzvxqsadvnqw3nerasdf";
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
// held; when the write fails before, the bytes held are dropped with it.
class TWriteBuffer {
public:
    explicit TWriteBuffer(TIdTCPConnection& connection) : FConnection(connection)
    {
        if (!FConnection.WriteBufferOpen()) {
            FConnection.OpenWriteBuffer();
            FOwned = true;
        }
    }
    ~TWriteBuffer()
    {
        if (FOwned)
            FConnection.CancelWriteBuffer();
    }
    TWriteBuffer(const TWriteBuffer&) = delete;
    TWriteBuffer& operator=(const TWriteBuffer&) = delete;

    void Close()
    {
        if (!FOwned)
            return;
        FOwned = false;
        FConnection.CloseWriteBuffer();
    }

private:
    TIdTCPConnection& FConnection;
    bool FOwned = false;
};

// The transfer mode of the user's language.
TTransfer SystemTransfer()
{
    TTransfer transfer = TTransfer::bit8;
    char letter = 'B';
    std::string charset;
    PickHeaderCharset(transfer, letter, charset);
    return transfer;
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

// The part of a file name after its last backslash or colon.
std::string BareFileName(const std::string& name)
{
    const size_t cut = name.find_last_of("\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

} // namespace

void TIdMessageClient::SendStuffedLine(std::string_view line)
{
    // Most lines need no stuffing; they go out as they are, without a copy.
    if (!line.starts_with('.') && line.find("\n.") == std::string_view::npos) {
        SendLine(line);
        return;
    }
    SendLine(DotStuffed(line));
}

void TIdMessageClient::SendStuffedLines(const TStringList& lines)
{
    for (const std::string& line : lines)
        SendStuffedLine(line);
}

void TIdMessageClient::WriteMessage(TIdMessage& message, bool headersOnly)
{
    if (message.NoEncode()) {
        SendStuffedLines(message.HeaderLines());
        SendLine("");
        if (!headersOnly) {
            TWriteBuffer buffer(*this);
            SendStuffedLines(message.Body());
            buffer.Close();
        }
        return;
    }
    WriteMessageHeader(message);
    SendLine("");
    if (!headersOnly)
        WriteMessageBody(message);
}

void TIdMessageClient::WriteMessageHeader(TIdMessage& message)
{
    const std::unique_ptr<TIdHeaderList> lines = message.BuildHeaderLines();
    SendStuffedLines(*lines);
}

void TIdMessageClient::WriteBodyLines(TIdMessage& message)
{
    SendStuffedLines(message.Body());
}

void TIdMessageClient::WritePlainTextPart(TIdMessage& message)
{
    SendLine("Content-Type: text/plain");
    SendLine("Content-Transfer-Encoding: 7bit");
    SendLine("");
    WriteBodyLines(message);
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
    const TTransfer transfer = SystemTransfer();
    const bool mime = message.Encoding() == TIdMessageEncoding::meMIME;
    const TIdMessageParts& parts = message.PartList();
    const int textParts = parts.CountOfTextParts();
    // Body lines beside text parts are sent as a part of their own, so that
    // neither the caller's Body nor a single text part is left out.
    const bool bodyBesideTexts = textParts > 0 && message.Body().Count() > 0;
    TProgressPhase phase(*this, TWorkMode::wmWrite);
    TWriteBuffer buffer(*this);
    if (parts.CountOfAttachments() < 1) {
        if (textParts < 1) {
            ReportStatusFormatted(TIdStatus::hsStatusText, "Encoding text");
            if (transfer == TTransfer::iso2022jp) {
                for (const std::string& line : message.Body())
                    SendStuffedLine(ShiftJisToJis(line));
            } else {
                WriteBodyLines(message);
            }
        } else {
            SendLine(Preamble);
            SendLine("");
            if (bodyBesideTexts) {
                SendLine(Delimiter(MixedBoundary));
                WritePlainTextPart(message);
                SendLine("");
            }
            WriteTextParts(message, MixedBoundary, false);
            SendLine(ClosingDelimiter(MixedBoundary));
        }
    } else {
        const std::string& outer = parts.CountOfRelatedParts() > 0 ? RelatedBoundary : MixedBoundary;
        if (mime) {
            SendLine(Preamble);
            SendLine("");
            SendLine(Delimiter(outer));
            if (bodyBesideTexts) {
                WritePlainTextPart(message);
                SendLine("");
                SendLine(Delimiter(outer));
            }
        } else {
            WriteBodyLines(message);
            SendLine("");
        }
        if (textParts > 1) {
            SendLine("Content-Type: multipart/alternative; ");
            SendLine(EightBlanks + "boundary=\"" + AlternativeBoundary + "\"");
            SendLine("");
            WriteTextParts(message, AlternativeBoundary, true);
            SendLine(ClosingDelimiter(AlternativeBoundary));
        } else if (mime && textParts == 1) {
            ReportStatusFormatted(TIdStatus::hsStatusText, "Encoding text");
            EmitTextPart(OnlyTextPart(message));
        } else if (mime) {
            WritePlainTextPart(message);
        }
        for (int i = 0; i < parts.ItemCount(); ++i)
            if (auto* attachment = dynamic_cast<TIdAttachment*>(&parts.PartAt(i)))
                WriteAttachment(*attachment, mime, outer);
        if (mime)
            SendLine(ClosingDelimiter(outer));
    }
    buffer.Close();
    phase.End();
}

void TIdMessageClient::WriteAttachment(TIdAttachment& attachment, bool mime, const std::string& boundary)
{
    ReportStatusFormatted(TIdStatus::hsStatusText, "Encoding attachment");
    if (mime) {
        SendLine("");
        SendLine(Delimiter(boundary));
        if (attachment.ContentTransfer().empty())
            attachment.SetContentTransfer("base64");
        if (attachment.PartDisposition().empty())
            attachment.SetPartDisposition("attachment");
        if (attachment.ContentTransfer() == "base64" && attachment.ContentType().empty())
            attachment.SetContentType("application/octet-stream");
        // No text of the part can end a line of its header early.
        const std::string fileName = FoldLineBreaks(BareFileName(attachment.PartFileName()));
        SendLine("Content-Type: " + FoldLineBreaks(attachment.ContentType()) + ";");
        SendLine(EightBlanks + "name=\"" + fileName + "\"");
        SendLine("Content-Transfer-Encoding: " + FoldLineBreaks(attachment.ContentTransfer()));
        SendLine("Content-Disposition: " + FoldLineBreaks(attachment.PartDisposition()) + ";");
        SendLine(EightBlanks + "filename=\"" + fileName + "\"");
        SendStuffedLines(attachment.ExtraHeaders());
        SendLine("");
    }
    {
        TIdTCPStream connectionStream(*this);
        TDotStuffedStream stuffed(connectionStream);
        attachment.WriteEncoded(stuffed);
    }
    SendLine("");
}

void TIdMessageClient::EmitTextPart(TIdText& part)
{
    if (part.ContentType().empty())
        part.SetContentType("text/plain");
    if (part.ContentTransfer().empty())
        part.SetContentTransfer("quoted-printable");
    const std::string transferEncoding = part.ContentTransfer();
    SendLine("Content-Type: " + FoldLineBreaks(part.ContentType()));
    SendLine("Content-Transfer-Encoding: " + FoldLineBreaks(transferEncoding));
    SendStuffedLines(part.ExtraHeaders());
    SendLine("");
    if (SameTextIgnoringCase(transferEncoding, "quoted-printable")) {
        const TTransfer transfer = SystemTransfer();
        // Stuffed after encoding, so that the lines a soft line break starts
        // are stuffed too; the part's own lines stay as the caller gave them.
        for (const std::string& line : part.TextLines()) {
            std::string encoded = TIdEncoder::EncodeOnce<TIdEncoderQuotedPrintable>(line + "\r\n");
            if (transfer == TTransfer::iso2022jp)
                encoded = ShiftJisToJis(encoded);
            SendText(DotStuffed(encoded));
        }
    } else {
        SendStuffedLines(part.TextLines());
    }
    SendLine("");
}
