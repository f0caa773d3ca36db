#include "IdMessageCoderMIME.h"

#include "IdCoderHeader.h"
#include "IdCoderMIME.h"
#include "IdCoderQuotedPrintable.h"
#include "IdException.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMessage.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// ------------------------------------------------------------------ decoding

namespace {

// A line loses the blanks and TABs after its delimiter: senders may pad
// boundary lines with them (transport padding).
std::string_view WithoutPadding(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// The base64 text of one part, read as one run whatever its line breaks.
// Characters outside the alphabet (trailing blanks, stray signs) are
// skipped. The "=" that completes the padding of a group (one after three
// characters, the second of two after two) ends the data: what follows it in
// the part is no part of it. Any other "=" is skipped too. A group cut
// short by the end of the part gives the bytes its characters hold. So
// neither a stray character nor a truncated last line fails the whole
// message with "Uneven size in DecodeToStream.", and the data is what other
// mail readers take from the same part.
class TBase64Text {
public:
    void Decode(std::string_view line, TStream& destination)
    {
        if (FEnded)
            return;
        // Lines of whole groups of the alphabet alone, as encoders write
        // them, go to the decoder as they stand: the partdecoder benchmark
        // reads megabytes of them.
        if (FPending.empty() && FPads == 0 && line.size() % 4 == 0 && IsPlainGroups(line)) {
            FDecoder.DecodeTextTo(line, destination);
            FEnded = line.ends_with('=');
            return;
        }
        for (char c : line) {
            if (InAlphabet(c)) {
                FPending += c;
                FPads = 0;
            } else if (c == '=' && PadsGroup()) {
                Finish(destination);
                FEnded = true;
                return;
            }
        }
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
        const size_t whole = FPending.size() / 4 * 4;
        if (whole > 0) {
            FDecoder.DecodeTextTo(std::string_view(FPending).substr(0, whole), destination);
            FPending.erase(0, whole);
        }
        if (FPending.size() >= 2) {
            FPending.resize(4, '=');
            FDecoder.DecodeTextTo(FPending, destination);
        }
        FPending.clear();
    }

private:
    static bool InAlphabet(char c) { return Base64DecodeTable[static_cast<unsigned char>(c)] != NotInAlphabet; }

    // Every character in the alphabet, but for one or two "=" that pad the last group.
    static bool IsPlainGroups(std::string_view line)
    {
        std::string_view body = line;
        if (body.ends_with("=="))
            body.remove_suffix(2);
        else if (body.ends_with('='))
            body.remove_suffix(1);
        return std::all_of(body.begin(), body.end(), InAlphabet);
    }

    // Counts a "=" met now; true when it completes the padding of the group.
    bool PadsGroup()
    {
        const size_t filled = FPending.size() % 4;
        return filled >= 2 && filled + ++FPads >= 4;
    }

    TIdDecoderMIME FDecoder;
    // The characters of the unfinished group, fewer than four between lines.
    std::string FPending;
    // The "=" met since the last character of the alphabet.
    size_t FPads = 0;
    // The padding that ends the data was met.
    bool FEnded = false;
};

// Header lines are stored as name "=" value: split at the first ":", with
// the blanks that start the value dropped, as the message's header list reads
// a line whether or not a blank follows the colon.
std::string AsHeaderValue(std::string_view line)
{
    const size_t separator = line.find(':');
    if (separator == std::string_view::npos)
        return std::string(line);
    std::string_view value = line.substr(separator + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    std::string entry;
    entry.reserve(separator + 1 + value.size());
    entry.append(line.substr(0, separator)).append(1, '=').append(value);
    return entry;
}

// A delimiter or closing line of a boundary held on a message's stack, and
// that boundary.
struct THeldBoundaryLine {
    std::string_view Boundary;
    bool Closing = false;
};

// What the line is to the boundaries on the stack: "--" and one of them,
// ignoring case, is its delimiter, with one more "--" its closing line;
// blanks and TABs after it are allowed. A line that reads both ways is the
// delimiter of a boundary that ends in "--".
std::optional<THeldBoundaryLine> HeldBoundaryLine(const TIdMIMEBoundary& stack, std::string_view line)
{
    line = WithoutPadding(line);
    if (stack.Count() == 0 || !line.starts_with("--"))
        return std::nullopt;
    const std::string_view boundary = line.substr(2);
    if (stack.Holds(boundary))
        return THeldBoundaryLine{boundary, false};
    if (boundary.ends_with("--") && stack.Holds(boundary.substr(0, boundary.size() - 2)))
        return THeldBoundaryLine{boundary.substr(0, boundary.size() - 2), true};
    return std::nullopt;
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

// Writes the lines of one part's body, decoded, to its destination. The line
// end before a boundary line belongs to the boundary: an attachment's data
// ends with its last line, so each plain or quoted-printable line end is held
// back until the next line shows it is not the last. A text part, and the
// whole body of a message, which has no boundary, keep a line end after every
// line.
class TPartBodyWriter {
public:
    TPartBodyWriter(TLineCoding coding, bool lineEndAfterLast, TStream& destination)
        : FCoding(coding), FLineEndAfterLast(lineEndAfterLast), FDestination(destination)
    {
    }

    void Add(std::string_view line)
    {
        if (FCoding == TLineCoding::Base64) {
            FBase64.Decode(line, FDestination);
            return;
        }
        if (FLineEndAfterLast) {
            Write(line, true);
            return;
        }
        if (FHeld)
            Write(*FHeld, true);
        FHeld = std::string(line);
    }

    void Finish()
    {
        if (FCoding == TLineCoding::Base64)
            FBase64.Finish(FDestination);
        else if (FHeld)
            Write(*FHeld, false);
        FHeld.reset();
    }

private:
    void Write(std::string_view line, bool withLineEnd)
    {
        FLine.assign(line);
        if (withLineEnd)
            FLine.append("\r\n");
        if (FCoding == TLineCoding::QuotedPrintable)
            FQuotedPrintable.DecodeTextTo(FLine, FDestination);
        else if (!FLine.empty())
            FDestination.WriteExactly(FLine.data(), static_cast<int64_t>(FLine.size()));
    }

    TLineCoding FCoding;
    bool FLineEndAfterLast;
    TStream& FDestination;
    TBase64Text FBase64;
    TIdDecoderQuotedPrintable FQuotedPrintable;
    std::optional<std::string> FHeld;
    // Reused from line to line.
    std::string FLine;
};

// A media type whose content is bytes rather than text: anything but text,
// message and multipart. A value without a type and subtype says nothing.
bool IsBinaryMediaType(std::string_view contentType)
{
    const std::string type = MediaType(contentType);
    const size_t slash = type.find('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string_view topLevel = std::string_view(type).substr(0, slash);
    return topLevel != "text" && topLevel != "message" && topLevel != "multipart";
}

bool HasParameter(const std::vector<THeaderParameter>& parameters, std::string_view name)
{
    return std::any_of(parameters.begin(), parameters.end(),
        [&](const THeaderParameter& parameter) { return IsParameterForm(parameter.Name, name); });
}

// A parameter a part's file name may come from: its RFC 2231 form when it
// has one, else its plain value as it stands, and the file name it gives as
// the part keeps it (the extended bytes, or the plain value with its encoded
// words decoded).
struct TFileNameParameter {
    std::optional<TExtendedParameterValue> Extended;
    std::string Plain;
    std::string Bytes;
};

std::optional<TFileNameParameter> FileNameParameter(const std::vector<THeaderParameter>& parameters, std::string_view name)
{
    if (std::optional<TExtendedParameterValue> extended = ExtendedParameterValue(parameters, name)) {
        std::string bytes = extended->Bytes;
        return TFileNameParameter{std::move(extended), {}, std::move(bytes)};
    }
    for (const THeaderParameter& parameter : parameters)
        if (SameTextIgnoringCase(parameter.Name, name))
            return TFileNameParameter{std::nullopt, parameter.Value, DecodeEncodedWords(parameter.Value)};
    return std::nullopt;
}

// The parameter that names a part, from the parameters of its Content-Type
// and Content-Disposition: the disposition's "filename", else the type's
// "name", else its "filename", the first that gives a name that is not
// empty. None when none does.
std::optional<TFileNameParameter> ChosenFileName(const std::vector<THeaderParameter>& typeParameters,
    const std::vector<THeaderParameter>& dispositionParameters)
{
    const std::pair<const std::vector<THeaderParameter>*, std::string_view> candidates[] = {
        {&dispositionParameters, "filename"}, {&typeParameters, "name"}, {&typeParameters, "filename"}};
    for (const auto& [parameters, name] : candidates) {
        std::optional<TFileNameParameter> parameter = FileNameParameter(*parameters, name);
        if (parameter && !parameter->Bytes.empty())
            return parameter;
    }
    return std::nullopt;
}

} // namespace

bool CloseMultipartsAt(TIdMessage& message, std::string_view line, bool beforeFirstPart)
{
    TIdMIMEBoundary& stack = message.BoundaryStack();
    const std::optional<THeldBoundaryLine> held = HeldBoundaryLine(stack, line);
    if (!held || !held->Closing)
        return false;
    if (!beforeFirstPart || stack.Count() > 1)
        stack.PopThrough(held->Boundary);
    return true;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoMIME::DetectPartStart(TIdMessage& message,
    const std::string& line)
{
    TIdMIMEBoundary& stack = message.BoundaryStack();
    if (const std::optional<THeldBoundaryLine> held = HeldBoundaryLine(stack, line); held && !held->Closing) {
        // A delimiter of a boundary below the top ends the multiparts that
        // were opened inside its part and never closed.
        stack.PopAbove(held->Boundary);
        return std::make_unique<TIdMessageDecoderMIME>(message);
    }
    if (LineCodingOf(message.ContentTransferEncoding()) != TLineCoding::Plain)
        return std::make_unique<TIdMessageDecoderMIME>(message, line);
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
        std::optional<std::string> line = ReadSourceLine();
        if (!line || *line == ".") {
            flush();
            FPartKind = TIdPartKind::pkUnknown;
            return;
        }
        if (line->empty())
            break;
        // A part of header lines and no body: a delimiter or closing line
        // ends its header as it would end its body, and is left for the body
        // to meet. Delimiter lines of this part's boundary in a row begin one
        // part: the ones after the first stand for no part of their own.
        if (const std::optional<THeldBoundaryLine> held = HeldBoundaryLine(FMessage.BoundaryStack(), *line)) {
            const bool repeated = !held->Closing && !hasPending
                && SameTextIgnoringCase(held->Boundary, FMessage.BoundaryStack().Top());
            if (repeated)
                continue;
            FPendingFirstLine = std::move(*line);
            break;
        }
        if ((*line)[0] == ' ' || (*line)[0] == '\t') {
            const std::string_view continuation = std::string_view(*line).substr(1);
            if (hasPending) {
                pending.append(1, ' ').append(continuation);
            } else {
                pending = AsHeaderValue(continuation);
                hasPending = true;
            }
            continue;
        }
        flush();
        pending = AsHeaderValue(*line);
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
    const std::string_view dispositionType = TrimmedView(disposition.substr(0, disposition.find(';')));
    const std::vector<THeaderParameter> typeParameters = HeaderParameters(contentType);
    const bool namedInType = HasParameter(typeParameters, "name") || HasParameter(typeParameters, "filename");
    if (!SameTextIgnoringCase(dispositionType, "attachment") && !namedInType && !IsBinaryMediaType(contentType)) {
        FPartKind = TIdPartKind::pkText;
        return;
    }
    FPartKind = TIdPartKind::pkAttachment;
    if (std::optional<TFileNameParameter> chosen = ChosenFileName(typeParameters, HeaderParameters(disposition)))
        FPartFileName = std::move(chosen->Bytes);
}

std::vector<THeaderTextRun> PartFileNameRuns(const TIdAttachment& attachment)
{
    const std::string& name = attachment.PartFileName();
    if (name.empty())
        return {};
    const std::optional<TFileNameParameter> chosen
        = ChosenFileName(HeaderParameters(attachment.ContentType()), HeaderParameters(attachment.PartDisposition()));
    if (!chosen || chosen->Bytes != name)
        return {{false, {}, name}};
    if (!chosen->Extended)
        return SplitEncodedWords(chosen->Plain, TEncodedWordCharsets::Every);
    const TExtendedParameterValue& value = *chosen->Extended;
    return {{!value.Charset.empty(), value.Charset, value.Bytes}};
}

std::optional<std::string> TIdMessageDecoderMIME::NextLine()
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
    TPartBodyWriter body(coding, PartKind() != TIdPartKind::pkAttachment || FWholeBodyEncoded, destination);
    std::unique_ptr<TIdMessageDecoder> next;

    for (;;) {
        const std::optional<std::string> line = NextLine();
        if (!line || *line == ".") {
            messageEnd = true;
            break;
        }
        // A line of any boundary held ends the part; one of an outer boundary
        // also ends the multiparts opened inside it, which were never closed.
        if (const std::optional<THeldBoundaryLine> held = HeldBoundaryLine(FMessage.BoundaryStack(), *line)) {
            if (held->Closing) {
                FMessage.BoundaryStack().PopThrough(held->Boundary);
            } else {
                FMessage.BoundaryStack().PopAbove(held->Boundary);
                next = std::make_unique<TIdMessageDecoderMIME>(FMessage);
            }
            break;
        }
        std::string_view text = *line;
        if (text.starts_with('.'))
            text.remove_prefix(1);
        body.Add(text);
    }
    body.Finish();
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
    if (parts.CountOfAttachments() < 1 && parts.CountOfTextParts() < 1)
        return;
    const TIdMessageBoundaries boundaries = MessageBoundaries(message);
    if (parts.CountOfRelatedParts() > 0)
        message.SetContentType("multipart/related; type=\"multipart/alternative\"; boundary=\"" + boundaries.Related + "\"");
    else if (parts.CountOfAttachments() > 0)
        message.SetContentType("multipart/mixed; boundary=\"" + boundaries.Mixed + "\"");
    else
        message.SetContentType("multipart/alternative; boundary=\"" + boundaries.Mixed + "\"");
}

namespace {

// The fixed boundary, or the fixed boundary with a suffix that no line
// beginning with its delimiter holds.
std::string BoundaryFor(std::string_view fixed, const std::vector<std::string_view>& lines)
{
    const std::string delimiter = "--" + std::string(fixed);
    // Each line blocks at most one of the numbers 1 to its count plus one,
    // so one of them is always free.
    std::vector<bool> taken(lines.size() + 2, false);
    bool held = false;
    for (const std::string_view line : lines) {
        if (line.size() < delimiter.size() || !SameTextIgnoringCase(line.substr(0, delimiter.size()), delimiter))
            continue;
        held = true;
        const std::string_view rest = line.substr(delimiter.size());
        const size_t digits = rest.size() > 1 && rest[0] == '_' ? rest.find_first_not_of("0123456789", 1) : 0;
        if (digits > 1 && digits != std::string_view::npos && digits <= 9 && rest[digits] == '_') {
            const auto number = static_cast<size_t>(StrToInt(rest.substr(1, digits - 1)));
            if (number < taken.size())
                taken[number] = true;
        }
    }
    if (!held)
        return std::string(fixed);
    size_t number = 1;
    while (taken[number])
        ++number;
    return std::string(fixed) + "_" + IntToStr(static_cast<int64_t>(number)) + "_";
}

void AddLinePieces(const TStringList& lines, std::vector<std::string_view>& pieces)
{
    for (const std::string& line : lines)
        ForEachLinePiece(line, [&pieces](std::string_view piece) {
            if (piece.starts_with("--"))
                pieces.push_back(piece);
        });
}

} // namespace

TIdMessageBoundaries MessageBoundaries(const TIdMessage& message)
{
    // Only lines that begin with "--" can be taken for a delimiter.
    std::vector<std::string_view> lines;
    AddLinePieces(message.HeaderLines(), lines);
    AddLinePieces(message.ExtraHeaders(), lines);
    AddLinePieces(message.Body(), lines);
    const TIdMessageParts& parts = message.PartList();
    for (int i = 0; i < parts.ItemCount(); ++i) {
        const TIdMessagePart& part = parts.PartAt(i);
        AddLinePieces(part.ExtraHeaders(), lines);
        if (const auto* text = dynamic_cast<const TIdText*>(&part))
            AddLinePieces(text->TextLines(), lines);
    }
    return {BoundaryFor("=_NextPart_2rfkzvxqsadvnqw3nerasdf", lines),
        BoundaryFor("=_NextPart_2relrfksadvnqzvxqw3nerasdf", lines),
        BoundaryFor("=_NextPart_2altrfkzvxqsadvnqw3nerasdf", lines)};
}

void RegisterMessageEncoderMIME()
{
    TIdMessageEncoderList::AddEncoderInfo("MIME", std::make_unique<TIdMessageEncoderInfoMIME>());
}
