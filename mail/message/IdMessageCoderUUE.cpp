#include "IdMessageCoderUUE.h"

#include "IdCoderUUE.h"
#include "IdCoderXXE.h"
#include "IdException.h"
#include "IdGlobal.h"
#include "SysUtils.h"

#include <algorithm>
#include <optional>
#include <string_view>

// ------------------------------------------------------------------ decoding

namespace {

// The line without the blanks and control characters at its ends.
std::string_view Trimmed(std::string_view line)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

// How a data line matches an alphabet: every character of it must be in the
// alphabet, and its length must be what the length character n announces,
// 1 + 4 x ceil(n/3) characters. A uuencoded line may be shorter, because
// transports strip the trailing blanks that stand for zero digits there.
enum class TLineFit { None, Shortened, Exact };

TLineFit FitOf(std::string_view line, const TIdDecodeTable& table, bool blankIsZeroDigit)
{
    const auto inAlphabet = [&](char c) {
        return (blankIsZeroDigit && c == ' ') || table[static_cast<unsigned char>(c)] != NotInAlphabet;
    };
    if (!std::all_of(line.begin(), line.end(), inAlphabet))
        return TLineFit::None;
    const size_t announced = line.front() == ' ' ? 0 : table[static_cast<unsigned char>(line.front())];
    const size_t length = 1 + (announced + 2) / 3 * 4;
    if (line.size() == length)
        return TLineFit::Exact;
    return blankIsZeroDigit && line.size() < length ? TLineFit::Shortened : TLineFit::None;
}

// The alphabet is told by the first data line: the one that it fits exactly,
// or else the one it fits at all. A line that fits both alike, or neither,
// leaves the encoding unknown.
std::unique_ptr<TIdDecoderUUEBase> LineDecoderFor(std::string_view line)
{
    const TLineFit uuencode = FitOf(line, UUEDecodeTable, true);
    const TLineFit xxencode = FitOf(line, XXEDecodeTable, false);
    if (uuencode != xxencode) {
        if (uuencode > xxencode)
            return std::make_unique<TIdDecoderUUE>();
        return std::make_unique<TIdDecoderXXE>();
    }
    throw EIdException("Unrecognized UUE encoding scheme.");
}

} // namespace

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoUUE::DetectPartStart(TIdMessage&, const std::string& line)
{
    if (line.size() < 10 || !SameTextIgnoringCase(std::string_view(line).substr(0, 6), "begin ") || line[9] != ' ')
        return nullptr;
    if (StrToIntDef(std::string_view(line).substr(6, 3), 0) <= 0)
        return nullptr;
    return std::make_unique<TIdMessageDecoderUUE>(line.substr(10));
}

TIdMessageDecoderUUE::TIdMessageDecoderUUE(std::string fileName) : TIdMessageDecoder(nullptr)
{
    FPartFileName = std::move(fileName);
    FPartKind = TIdPartKind::pkAttachment;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderUUE::DecodeBodyTo(TStream& destination, bool& messageEnd)
{
    messageEnd = false;
    // Chosen at the first line that carries data, so that no line is ever
    // decoded without one.
    std::unique_ptr<TIdDecoderUUEBase> lineDecoder;
    for (;;) {
        const std::optional<std::string> source = ReadSourceLine();
        if (!source || *source == ".") {
            messageEnd = true;
            return nullptr;
        }
        const std::string& line = *source;
        const std::string_view trimmed = Trimmed(line);
        if (trimmed.size() == 3 && SameTextIgnoringCase(trimmed, "end"))
            return nullptr;
        std::string_view text = line;
        if (text.starts_with('.'))
            text.remove_prefix(1);
        if (Trimmed(text).empty())
            continue;
        if (!lineDecoder)
            lineDecoder = LineDecoderFor(text);
        if (text.size() == 1 && text.front() == lineDecoder->FillChar())
            continue;
        lineDecoder->DecodeTextTo(text, destination);
    }
}

void RegisterMessageDecoderUUE()
{
    TIdMessageDecoderList::AddDecoderInfo("UUE", std::make_unique<TIdMessageDecoderInfoUUE>());
}

// ------------------------------------------------------------------ encoding

namespace {

// The "begin" line of a block. The file name cannot end it early: CR and LF
// become blanks and NUL is dropped, and a name too long for a line of
// MaxMessageLineLength octets loses its end.
std::string BeginLine(int permissionCode, std::string_view fileName)
{
    std::string line = "begin " + IntToStr(permissionCode) + " " + OneLineText(fileName);
    line.resize(std::min(line.size(), MaxMessageLineLength));
    return line;
}

} // namespace

void TIdMessageEncoderUUEBase::EncodeInto(TStream& source, TStream& destination)
{
    source.SetPosition(0);
    destination.WriteText(BeginLine(PermissionCode(), Filename()) + "\r\n");
    std::unique_ptr<TIdEncoder3to4> encoder = FLineEncoderClass();
    const int64_t size = source.Size();
    while (source.Position() < size)
        destination.WriteText(encoder->EncodeFromStream(source, 45) + "\r\n");
    destination.WriteText(std::string(1, encoder->FillChar()) + "\r\nend\r\n");
}

TIdMessageEncoderUUE::TIdMessageEncoderUUE(TComponent* owner) : TIdMessageEncoderUUEBase(owner)
{
    FLineEncoderClass = [] { return std::unique_ptr<TIdEncoder3to4>(std::make_unique<TIdEncoderUUE>()); };
}

TIdMessageEncoderInfoUUE::TIdMessageEncoderInfoUUE()
{
    FEncoderClass = CreateMessageEncoder<TIdMessageEncoderUUE>;
}

void RegisterMessageEncoderUUE()
{
    TIdMessageEncoderList::AddEncoderInfo("UUE", std::make_unique<TIdMessageEncoderInfoUUE>());
}
