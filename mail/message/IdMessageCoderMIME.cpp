#include "IdMessageCoderMIME.h"

#include "IdCoderHeader.h"
#include "IdCoderMIME.h"
#include "IdCoderQuotedPrintable.h"
#include "IdException.h"
#include "IdMessage.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// ------------------------------------------------------------------ decoding

namespace {

bool IsAsciiLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// Where upperWord (upper-case ASCII) first stands in text, ignoring the case
// of ASCII letters; npos when it does not.
size_t FindUpperCased(std::string_view text, std::string_view upperWord)
{
    const auto found = std::search(text.begin(), text.end(), upperWord.begin(), upperWord.end(),
        [](char c, char upper) { return (IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c) == upper; });
    return found == text.end() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

// "--" and the boundary, ignoring case; with closing, "--" boundary "--".
bool IsDelimiterLine(std::string_view line, std::string_view boundary, bool closing)
{
    const size_t length = boundary.size() + (closing ? 4 : 2);
    if (line.size() != length || !line.starts_with("--") || (closing && !line.ends_with("--")))
        return false;
    return SameTextIgnoringCase(line.substr(2, boundary.size()), boundary);
}

// The base64 text of one part. A line that the base64 decoder takes as it
// stands (whole groups, ending in a character of the alphabet) goes to it
// unchanged. Any other line is repaired the way a reader must: characters
// outside the alphabet (trailing blanks, stray signs) are passed over, and
// the characters of an unfinished group wait for the next line; a group cut
// short by the end of the part gives the bytes its characters hold. So
// neither a trailing blank nor a truncated last line fails the whole message
// with "Uneven size in DecodeToStream.".
class TBase64Text {
public:
    void Decode(std::string_view line, TStream& destination)
    {
        if (FPending.empty() && line.size() % 4 == 0 && (line.empty() || InAlphabet(line.back()))) {
            FDecoder.DecodeTextTo(line, destination);
            return;
        }
        for (char c : line)
            if (InAlphabet(c))
                FPending += c;
        const size_t whole = FPending.size() / 4 * 4;
        if (whole > 0) {
            FDecoder.DecodeTextTo(std::string_view(FPending).substr(0, whole), destination);
            FPending.erase(0, whole);
        }
    }

    // Decodes what an unfinished last group holds: one character is less
    // than a byte, two give one byte and three give two.
    void Finish(TStream& destination)
    {
        std::erase(FPending, '=');
        if (FPending.size() >= 2) {
            FPending.resize(4, '=');
            FDecoder.DecodeTextTo(FPending, destination);
        }
        FPending.clear();
    }

private:
    static bool InAlphabet(char c) { return c == '=' || Base64DecodeTable[static_cast<unsigned char>(c)] != NotInAlphabet; }

    TIdDecoderMIME FDecoder;
    // The characters of the unfinished group, fewer than four between lines.
    std::string FPending;
};

// Header lines are stored as name "=" value: the first ": " becomes "=".
std::string AsHeaderValue(std::string_view line)
{
    const size_t separator = line.find(": ");
    if (separator == std::string_view::npos)
        return std::string(line);
    std::string entry;
    entry.reserve(line.size() - 1);
    entry.append(line.substr(0, separator)).append(1, '=').append(line.substr(separator + 2));
    return entry;
}

enum class TLineCoding { Plain, Base64, QuotedPrintable };

TLineCoding LineCodingOf(std::string_view transferEncoding)
{
    if (SameTextIgnoringCase(transferEncoding, "base64"))
        return TLineCoding::Base64;
    if (SameTextIgnoringCase(transferEncoding, "quoted-printable"))
        return TLineCoding::QuotedPrintable;
    return TLineCoding::Plain;
}

} // namespace

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoMIME::DetectPartStart(TIdMessage& message,
    const std::string& line)
{
    const std::string& boundary = message.BoundaryStack().Top();
    if (!boundary.empty() && IsDelimiterLine(line, boundary, false))
        return std::make_unique<TIdMessageDecoderMIME>(message);
    if (LineCodingOf(message.ContentTransferEncoding()) != TLineCoding::Plain)
        return std::make_unique<TIdMessageDecoderMIME>(message, line);
    // The closing line of a multipart whose last part closed an inner
    // multipart starts no part, but the enclosing boundary must come back on
    // top, or the parts that follow in it would be lost in the body.
    if (!boundary.empty() && IsDelimiterLine(line, boundary, true))
        message.BoundaryStack().Pop();
    return nullptr;
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage& message)
    : TIdMessageDecoder(nullptr), FMessage(message), FPartBoundary(message.BoundaryStack().Top())
{
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage& message, std::string firstLine)
    : TIdMessageDecoderMIME(message)
{
    FWholeBodyEncoded = true;
    FPendingFirstLine = std::move(firstLine);
}

void TIdMessageDecoderMIME::ReadPartHeader()
{
    if (FWholeBodyEncoded) {
        ClassifyPart(FMessage.ContentType(), FMessage.ContentDisposition());
        return;
    }

    // The header being read is kept aside until the next one starts, so that
    // continuation lines are appended in place.
    std::string pending;
    bool hasPending = false;
    auto flush = [&] {
        if (hasPending)
            FPartHeaderValues.Add(std::move(pending));
        hasPending = false;
    };
    for (;;) {
        std::string line = ReadSourceLine();
        if (line == ".") {
            flush();
            FPartKind = TIdPartKind::pkUnknown;
            return;
        }
        if (line.empty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            const std::string_view continuation = std::string_view(line).substr(1);
            if (hasPending) {
                pending.append(1, ' ').append(continuation);
            } else {
                pending = AsHeaderValue(continuation);
                hasPending = true;
            }
            continue;
        }
        flush();
        pending = AsHeaderValue(line);
        hasPending = true;
    }
    flush();

    const std::string contentType = FPartHeaderValues.Values("Content-Type");
    std::string boundary = TIdMIMEBoundary::FindBoundary(contentType);
    if (!boundary.empty()) {
        FMessage.BoundaryStack().Push(boundary);
        FPartBoundary = std::move(boundary);
    }
    ClassifyPart(contentType, FPartHeaderValues.Values("Content-Disposition"));
}

void TIdMessageDecoderMIME::ClassifyPart(std::string_view contentType, std::string_view disposition)
{
    const std::string_view dispositionType = disposition.substr(0, disposition.find(';'));
    const size_t nameInType = FindUpperCased(contentType, "NAME");
    if (!SameTextIgnoringCase(dispositionType, "attachment") && nameInType == std::string_view::npos) {
        FPartKind = TIdPartKind::pkText;
        return;
    }
    FPartKind = TIdPartKind::pkAttachment;

    // The value runs from after the parameter name and the character that
    // follows it (normally "=") to the end of the header value.
    std::string_view value;
    const size_t fileNameInDisposition = FindUpperCased(disposition, "FILENAME");
    if (fileNameInDisposition != std::string_view::npos && fileNameInDisposition + 9 < disposition.size())
        value = disposition.substr(fileNameInDisposition + 9);
    if (value.empty() && nameInType != std::string_view::npos && nameInType + 5 < contentType.size())
        value = contentType.substr(nameInType + 5);
    if (value.empty())
        return;
    if (value[0] == '"') {
        value.remove_prefix(1);
        value = value.substr(0, value.find('"'));
    }
    FPartFileName = DecodeEncodedWords(value);
}

std::string TIdMessageDecoderMIME::NextLine()
{
    if (FPendingFirstLine) {
        std::string line = std::move(*FPendingFirstLine);
        FPendingFirstLine.reset();
        return line;
    }
    return ReadSourceLine();
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderMIME::DecodeBodyTo(TStream& destination, bool& messageEnd)
{
    messageEnd = false;
    const TLineCoding coding = LineCodingOf(FWholeBodyEncoded ? FMessage.ContentTransferEncoding()
                                                              : FPartHeaderValues.Values("Content-Transfer-Encoding"));
    TBase64Text base64;
    TIdDecoderQuotedPrintable quotedPrintable;
    // Plain and quoted-printable lines go out with CR LF in one piece; the
    // buffer is reused from line to line.
    std::string withLineEnd;
    std::unique_ptr<TIdMessageDecoder> next;

    for (;;) {
        const std::string line = NextLine();
        if (line == ".") {
            messageEnd = true;
            break;
        }
        if (!FPartBoundary.empty() && line.starts_with("--")) {
            if (IsDelimiterLine(line, FPartBoundary, false)) {
                next = std::make_unique<TIdMessageDecoderMIME>(FMessage);
                break;
            }
            if (IsDelimiterLine(line, FPartBoundary, true)) {
                FMessage.BoundaryStack().Pop();
                break;
            }
        }
        std::string_view text = line;
        if (text.starts_with('.'))
            text.remove_prefix(1);

        switch (coding) {
        case TLineCoding::Base64:
            base64.Decode(text, destination);
            break;
        case TLineCoding::QuotedPrintable:
            withLineEnd.assign(text).append("\r\n");
            quotedPrintable.DecodeTextTo(withLineEnd, destination);
            break;
        case TLineCoding::Plain:
            withLineEnd.assign(text).append("\r\n");
            destination.WriteExactly(withLineEnd.data(), static_cast<int64_t>(withLineEnd.size()));
            break;
        }
    }
    base64.Finish(destination);
    return next;
}

void RegisterMessageDecoderMIME()
{
    TIdMessageDecoderList::AddDecoderInfo("MIME", std::make_unique<TIdMessageDecoderInfoMIME>());
}

// ------------------------------------------------------------------ encoding

void TIdMessageEncoderMIME::EncodeInto(TStream& source, TStream& destination)
{
    constexpr size_t LineBytes = 57;
    // The writer's benchmark sets this pace: the source is read and the lines
    // are written a block of 1024 lines at a time, instead of one read and
    // one write per line of 57 bytes. The lines are the same.
    constexpr size_t BlockBytes = LineBytes * 1024;
    source.SetPosition(0);
    const int64_t size = source.Size();
    TIdEncoderMIME encoder;
    std::vector<std::uint8_t> block(static_cast<size_t>(std::min<int64_t>(size, BlockBytes)));
    std::string lines;
    lines.reserve(block.size() / LineBytes * 78 + 78);
    for (int64_t done = 0; done < size;) {
        const auto count = static_cast<size_t>(std::min<int64_t>(size - done, BlockBytes));
        source.ReadExactly(block.data(), static_cast<int64_t>(count));
        lines.clear();
        for (size_t line = 0; line < count; line += LineBytes) {
            encoder.EncodeBlock(block.data() + line, std::min(LineBytes, count - line), lines);
            lines += "\r\n";
        }
        destination.WriteText(lines);
        done += static_cast<int64_t>(count);
    }
}

TIdMessageEncoderInfoMIME::TIdMessageEncoderInfoMIME()
{
    FEncoderClass = CreateMessageEncoder<TIdMessageEncoderMIME>;
}

void TIdMessageEncoderInfoMIME::PrepareMessageHeaders(TIdMessage& message)
{
    const TIdMessageParts& parts = message.PartList();
    if (parts.CountOfRelatedParts() > 0)
        message.SetContentType("multipart/related; type=\"multipart/alternative\"; "
                               "boundary=\"=_NextPart_2relrfksadvnqzvxqw3nerasdf\"");
    else if (parts.CountOfAttachments() > 0)
        message.SetContentType("multipart/mixed; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\"");
    else if (parts.CountOfTextParts() > 0)
        message.SetContentType("multipart/alternative; boundary=\"=_NextPart_2rfkzvxqsadvnqw3nerasdf\"");
}

void RegisterMessageEncoderMIME()
{
    TIdMessageEncoderList::AddEncoderInfo("MIME", std::make_unique<TIdMessageEncoderInfoMIME>());
}
