// MIME parts of a message body: the recogniser that spots where a part
// begins, and the decoder that reads the part's header lines and decodes its
// body (base64, quoted-printable or plain) into a stream.
#pragma once

#include "IdCoderHeader.h"
#include "IdMessageCoder.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIdAttachment;

// ------------------------------------------------------------------ decoding

// The reader's rule for a body line outside any part that no recogniser
// took: the closing line of a boundary held on the message's stack ends that
// multipart and every multipart opened inside it, so the stack is popped down
// to and including that boundary. Before the first part, a closing line of
// the only boundary is a stray one and changes nothing. True when the line is
// such a closing line, which is structure and no body text.
bool CloseMultipartsAt(TIdMessage& message, std::string_view line, bool beforeFirstPart);

// Knows a delimiter line of a boundary on the message's stack, and any body
// line of a message whose own transfer encoding is base64 or
// quoted-printable.
class TIdMessageDecoderInfoMIME : public TIdMessageDecoderInfo {
public:
    std::unique_ptr<TIdMessageDecoder> DetectPartStart(TIdMessage& message, const std::string& line) override;
};

class TIdMessageDecoderMIME : public TIdMessageDecoder {
public:
    // A part that begins at a boundary line: it ends at a line of the
    // boundary that is on top of the message's stack now, or of one below it.
    explicit TIdMessageDecoderMIME(TIdMessage& message);
    // The whole encoded body of a message, whose first line the recogniser
    // has already read; the part takes the message's own headers.
    TIdMessageDecoderMIME(TIdMessage& message, std::string firstLine);

    void ReadPartHeader() override;
    std::unique_ptr<TIdMessageDecoder> DecodeBodyTo(TStream& destination, bool& messageEnd) override;

    // Text or attachment, and the attachment's file name, from the values of
    // Content-Type and Content-Disposition. A part is an attachment when its
    // disposition is "attachment", its type names a file, or its media type
    // is neither text, message nor multipart.
    void ClassifyPart(std::string_view contentType, std::string_view disposition);

    const std::string& PartBoundary() const { return FPartBoundary; }
    bool WholeBodyEncoded() const { return FWholeBodyEncoded; }

private:
    // The next line of the part: the pending first line once, then the line
    // source; none when the source has ended. The pending line is one read
    // already: the first line of a whole encoded body, or the delimiter line
    // that ended a part header.
    std::optional<std::string> NextLine();

    // The message being read, whose boundary stack and own headers the
    // decoder uses; the decoder's reader holds it, not the message.
    TIdMessage& FMessage;
    std::string FPartBoundary;
    bool FWholeBodyEncoded = false;
    std::optional<std::string> FPendingFirstLine;
};

// The attachment's file name as runs of bytes, each with the charset it
// declares, for a window to show each from its own: the runs of the header
// parameter ClassifyPart took the name from, its encoded words those of
// every charset, an RFC 2231 value one run of the charset its first piece
// declares. A name that came from no such parameter of the part's header (a
// uuencoded part's, one set by hand) is one run of undeclared bytes; no name,
// no runs.
std::vector<THeaderTextRun> PartFileNameRuns(const TIdAttachment& attachment);

// Registers the recogniser as "MIME"; the framework calls it once, before the
// uuencode recogniser is registered.
void RegisterMessageDecoderMIME();

// ------------------------------------------------------------------ encoding

// Writes all the source's bytes as base64 lines of 76 characters (57 bytes),
// each ended by CR LF; nothing else.
class TIdMessageEncoderMIME : public TIdMessageEncoder {
public:
    using TIdMessageEncoder::TIdMessageEncoder;
    void EncodeInto(TStream& source, TStream& destination) override;
};

class TIdMessageEncoderInfoMIME : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoMIME();
    // Sets the multipart content type that the message's part counts call
    // for, with the boundary of MessageBoundaries.
    void PrepareMessageHeaders(TIdMessage& message) override;
};

// The boundaries a MIME message is written with. Each is its fixed text
// unless a line of the message (header lines, extra headers, Body, text and
// extra header lines of the parts, each stretch between line breaks) begins
// with its delimiter, "--" and the boundary in any case, and so could be
// taken for one; then it is the fixed text followed by "_", the smallest
// number that no such line has there, and "_".
struct TIdMessageBoundaries {
    std::string Mixed;
    std::string Related;
    std::string Alternative;
};
TIdMessageBoundaries MessageBoundaries(const TIdMessage& message);

// Registers the factory as "MIME"; the framework calls it once, right after
// the MIME recogniser was registered.
void RegisterMessageEncoderMIME();
