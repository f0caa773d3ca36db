#include "IdMessageClient.h"

#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageCoder.h"
#include "IdTCPStream.h"
#include "TempFile.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// Keeps a read phase open for one block; closes it however the block ends.
class TReadPhase {
public:
    explicit TReadPhase(TIdComponent& component) : FComponent(component)
    {
        FComponent.BeginProgress(TWorkMode::wmRead, 0);
    }
    // The end of a block that was read whole; OnWorkEnd may raise here.
    void End()
    {
        FOpen = false;
        FComponent.EndProgress(TWorkMode::wmRead);
    }
    ~TReadPhase()
    {
        if (!FOpen)
            return;
        try {
            FComponent.EndProgress(TWorkMode::wmRead);
        } catch (...) {
            // The block's own failure is under way and is the one reported;
            // a handler's exception must not escape a destructor.
        }
    }
    TReadPhase(const TReadPhase&) = delete;
    TReadPhase& operator=(const TReadPhase&) = delete;

private:
    TIdComponent& FComponent;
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
    TReadPhase phase(*this);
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
    TReadPhase phase(*this);
    bool messageEnd = false;
    do {
        std::string line = ReceiveLine("\n", -1, -1);
        if (line == endLine)
            break;
        std::unique_ptr<TIdMessageDecoder> decoder = TIdMessageDecoderList::DetectPartStart(message, line);
        if (!decoder) {
            Unstuff(line);
            message.Body().Add(std::move(line));
            continue;
        }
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
