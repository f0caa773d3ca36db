// Reading a message from an ordinary stream the way the message reader reads
// one from its connection: the header lines up to the empty line, then the
// body, where every part goes through the decoder that a recogniser hands
// out. The part decoder tests, the fuzz targets and the benchmark drive the
// decoders with it.
#pragma once

#include "Classes.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "IdMessageCoder.h"
#include "IdMessageCoderMIME.h"
#include "IdStream.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reads and writes through a stream that it does not own. Every part decoder
// owns its line source, while they all share one position with the reader,
// as they share one connection in the message reader.
class TSharedStream : public TStream {
public:
    explicit TSharedStream(TStream& target) : FTarget(target) {}

    int64_t ReadIntoBuffer(void* buffer, int64_t count) override { return FTarget.ReadIntoBuffer(buffer, count); }
    int64_t WriteFromBuffer(const void* buffer, int64_t count) override
    {
        return FTarget.WriteFromBuffer(buffer, count);
    }
    int64_t MovePosition(int64_t offset, TSeekOrigin origin) override { return FTarget.MovePosition(offset, origin); }
    const char* ClassName() const override { return "TSharedStream"; }

private:
    TStream& FTarget;
};

// A memory stream that hands out at most one byte per read, like a
// connection that delivers the message byte by byte.
class TOneByteStream : public TMemoryStream {
public:
    int64_t ReadIntoBuffer(void* buffer, int64_t count) override
    {
        return TMemoryStream::ReadIntoBuffer(buffer, std::min<int64_t>(count, 1));
    }
};

// One decoded part as the message reader would store it.
struct TReadPart {
    TIdPartKind Kind = TIdPartKind::pkUnknown;
    std::string FileName;
    std::string ContentType;
    std::string ContentTransfer;
    std::string Disposition;
    // The decoded bytes, when they went to a memory stream.
    std::string Data;
};

// Makes the stream that receives an attachment's bytes.
using TAttachmentStreamMaker = std::function<std::unique_ptr<TStream>()>;

// Header lines up to the first empty line (or ".") into HeaderLines, then
// applied; gives the line that ended them. A stream that ends first raises
// EIdEndOfStream, as a connection closed by the server raises its own error.
inline std::string ReadHeaderBlock(TIdMessage& message, TStream& source)
{
    for (;;) {
        std::string line = ReadStreamLine(source, -1, true);
        if (line.empty() || line == ".") {
            message.ApplyHeaderLines();
            return line;
        }
        message.HeaderLines().Add(std::move(line));
    }
}

// The body up to the line ".": lines outside any part go to Body (one dot of
// ".." removed), every part into the returned list. Text parts and, unless
// makeAttachmentStream says otherwise, attachments are decoded into memory.
inline std::vector<TReadPart> ReadMessageBody(TIdMessage& message, TStream& source,
    const TAttachmentStreamMaker& makeAttachmentStream = {})
{
    std::vector<TReadPart> parts;
    bool messageEnd = false;
    bool beforeFirstPart = true;
    while (!messageEnd) {
        std::string line = ReadStreamLine(source, -1, true);
        if (line == ".")
            break;
        std::unique_ptr<TIdMessageDecoder> decoder = TIdMessageDecoderList::DetectPartStart(message, line);
        if (!decoder) {
            CloseMultipartsAt(message, line, beforeFirstPart);
            if (line.starts_with(".."))
                line.erase(0, 1);
            message.Body().Add(std::move(line));
            continue;
        }
        beforeFirstPart = false;
        while (decoder) {
            decoder->SetLineSource(std::make_unique<TSharedStream>(source));
            decoder->ReadPartHeader();
            if (decoder->PartKind() == TIdPartKind::pkUnknown)
                throw EIdException("Unknown Message Part Type.");
            std::unique_ptr<TStream> destination;
            if (decoder->PartKind() == TIdPartKind::pkAttachment && makeAttachmentStream)
                destination = makeAttachmentStream();
            else
                destination = std::make_unique<TMemoryStream>();
            std::unique_ptr<TIdMessageDecoder> next = decoder->DecodeBodyTo(*destination, messageEnd);

            TReadPart& part = parts.emplace_back();
            part.Kind = decoder->PartKind();
            part.FileName = decoder->PartFileName();
            const TStringList& values = decoder->PartHeaderValues();
            part.ContentType = values.Values("Content-Type");
            part.ContentTransfer = values.Values("Content-Transfer-Encoding");
            part.Disposition = values.Values("Content-Disposition");
            if (const auto* memory = dynamic_cast<const TMemoryStream*>(destination.get()))
                part.Data = memory->Data();
            decoder = std::move(next);
        }
    }
    return parts;
}

// A whole message as the server sends it after RETR, the end line included.
inline std::vector<TReadPart> ReadWholeMessage(TIdMessage& message, TStream& source,
    const TAttachmentStreamMaker& makeAttachmentStream = {})
{
    if (ReadHeaderBlock(message, source) == ".")
        return {};
    return ReadMessageBody(message, source, makeAttachmentStream);
}
