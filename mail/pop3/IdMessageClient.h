// Reads an Internet mail message from the client's own connection into a
// TIdMessage: the header block, then the body, whose parts are decoded by the
// registered part decoders into text parts and attachment data files.
#pragma once

#include "IdTCPClient.h"

#include <cstdint>
#include <memory>
#include <string>

class TIdMessage;
class TIdMessageDecoder;

// A header block longer than MaxHeaderBlockSize bytes.
class EIdHeaderTooLarge : public EIdException {
public:
    EIdHeaderTooLarge() : EIdException("Header block too large.") {}
};

// A message body longer than the client's MaxBodySize.
class EIdBodyTooLarge : public EIdException {
public:
    EIdBodyTooLarge() : EIdException("Message body too large.") {}
};

class TIdMessageClient : public TIdTCPClient {
public:
    // Bytes a header block may hold, line ends included.
    static constexpr uint64_t MaxHeaderBlockSize = 4 * 1024 * 1024;
    // Bytes a line of a message body may hold before its line end.
    static constexpr int MaxBodyLineLength = 1024 * 1024;

    explicit TIdMessageClient(TComponent* owner = nullptr);

    // Bytes a body read may consume, line ends and its end line included;
    // 0: no limit.
    int64_t MaxBodySize() const { return FMaxBodySize; }
    void SetMaxBodySize(int64_t bytes) { FMaxBodySize = bytes; }

    // Lines up to the end line (consumed, not stored) go to the message's
    // body, or are decoded part by part into its part list. A read only
    // appends to the message.
    virtual void ReadMessageBody(TIdMessage& message, const std::string& endLine);
    // Header lines, exactly as received and without empty lines, are appended
    // to the message's header lines until a line equals endText (with an
    // empty endText also the line "."); then the message's fields are filled
    // from all its header lines. lastLine gets the line that ended the block.
    virtual void ReadMessageHeader(TIdMessage& message, const std::string& endText, std::string& lastLine);

protected:
    // Each decodes the decoder's part into a new part of the message and
    // gives back the decoder of the part that follows, if any.
    std::unique_ptr<TIdMessageDecoder> StoreTextPart(TIdMessage& message, TIdMessageDecoder& decoder, bool& messageEnd);
    std::unique_ptr<TIdMessageDecoder> StoreAttachmentPart(TIdMessage& message, TIdMessageDecoder& decoder, bool& messageEnd);

private:
    int64_t FMaxBodySize = 0;
};
