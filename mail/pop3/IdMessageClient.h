// Reads an Internet mail message from the client's own connection into a
// TIdMessage: the header block, then the body, whose parts are decoded by the
// registered part decoders into text parts and attachment data files; and
// writes a TIdMessage onto the connection as text lines.
#pragma once

#include "Classes.h"
#include "IdTCPClient.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TIdAttachment;
class TIdMessage;
class TIdMessageDecoder;
class TIdText;

// A header block longer than MaxHeaderReadSize bytes.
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
    // Bytes of a header block a read keeps, each line counted with a CR LF.
    static constexpr uint64_t MaxHeaderBlockSize = 4 * 1024 * 1024;
    // Bytes a header block may take before its end line. No mail has such a
    // header; the bound keeps a server that never ends one from holding the
    // client.
    static constexpr uint64_t MaxHeaderReadSize = 64 * 1024 * 1024;

    explicit TIdMessageClient(TComponent* owner = nullptr);

    // Bytes a body read may consume, line ends and its end line included;
    // 0: no limit. A body line may be as long as the body.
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
    // Lines of any length are kept while the block's kept lines stay within
    // MaxHeaderBlockSize; a line that would pass it is read and dropped,
    // with the continuation lines of its field, and the message's header
    // marked as cut.
    virtual void ReadMessageHeader(TIdMessage& message, const std::string& endText, std::string& lastLine);

    // Sends the message as text lines: its header lines, an empty line and,
    // unless headersOnly, its body. Every line ends in CR LF (a CR or LF
    // inside a line ends it there), and every line that begins with "." goes
    // out with one more "." in front, so that no line of the message can end
    // the transfer that carries it. With NoEncode the header lines and body
    // go out as stored. A message that cannot be sent as it was set (see
    // TIdMessage::BuildHeaderLines; a part's extra header line that is none,
    // CheckHeaderLines) is refused before its first byte, the connection left
    // as it was. Once bytes went out, this and the two below drop the
    // connection when they fail, so that a message cut short is never
    // completed as if whole. A write buffer the caller opened is joined, and
    // left open.
    virtual void WriteMessage(TIdMessage& message, bool headersOnly);
    // The header lines that TIdMessage::BuildHeaderLines gives.
    virtual void WriteMessageHeader(TIdMessage& message);
    // The body with its text parts and attachments, in one write phase.
    // Attachments go in base64, but for a message attached whole (message/
    // types), which goes line by line in 7bit or 8bit, or in base64 as
    // application/octet-stream where its lines fit neither.
    virtual void WriteMessageBody(TIdMessage& message);
    // The lines of the message's Body.
    virtual void WriteBodyLines(TIdMessage& message);
    // The text part's header, an empty line, its text and an empty line; an
    // empty content type becomes "text/plain", an empty transfer encoding
    // "quoted-printable". The text goes in the encoding SentTransferEncoding
    // gives for its label, labelled so.
    void EmitTextPart(TIdText& part);

protected:
    // Each decodes the decoder's part into a new part of the message and
    // gives back the decoder of the part that follows, if any.
    std::unique_ptr<TIdMessageDecoder> StoreTextPart(TIdMessage& message, TIdMessageDecoder& decoder, bool& messageEnd);
    std::unique_ptr<TIdMessageDecoder> StoreAttachmentPart(TIdMessage& message, TIdMessageDecoder& decoder, bool& messageEnd);

private:
    // A line, or each entry of a list, each stretch between its line breaks
    // as a line of its own, with a "." before every "." that begins one.
    void SendStuffedLine(std::string_view line);
    void SendStuffedLines(const TStringList& lines);
    // A header line as HeaderLinesOf gives it, so that it can neither end
    // the header block nor add a header.
    void SendHeaderLine(std::string_view line);
    // A line of text, its line breaks included, in quoted-printable.
    void SendQuotedPrintableLine(std::string_view line);
    // Lines of text in the transfer encoding given: quoted-printable, base64
    // (each line ended by CR LF), or as they stand; with toJis converted to
    // ISO-2022-JP first.
    void SendTextLines(const TStringList& lines, std::string_view transferEncoding, bool toJis);
    // The body, in the write phase of WriteMessageBody.
    void WriteMessageParts(TIdMessage& message);
    // The Body as a part of type text/plain, in 7bit where it fits, its
    // charset named where it needs one.
    void WritePlainTextPart(TIdMessage& message, const std::string& textCharSet);
    // The text parts of the message, each after a delimiter line of boundary.
    void WriteTextParts(TIdMessage& message, const std::string& boundary, bool emptyLineAfterEach);
    // With MIME, its part header after a delimiter line of boundary, file
    // names labelled with textCharSet; then its data, encoded by the
    // message's attachment encoder (or, a message attached whole, its lines).
    void WriteAttachment(TIdAttachment& attachment, bool mime, const std::string& boundary,
        const std::string& textCharSet);

    int64_t FMaxBodySize = 0;
};
