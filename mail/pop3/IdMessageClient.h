// Reads an Internet mail message from the client's own connection into a
// TIdMessage: the header block, then the body, whose parts are decoded by the
// registered part decoders into text parts and attachment data files.
#pragma once

#include "IdTCPClient.h"

#include <memory>
#include <string>

class TIdMessage;
class TIdMessageDecoder;

class TIdMessageClient : public TIdTCPClient {
public:
    explicit TIdMessageClient(TComponent* owner = nullptr);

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
};
