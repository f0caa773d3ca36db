/*
 * Turns the lines of a server reply into a status word, a numeric code and a text list. It also
 * renders server bytes for messages, with control bytes replaced and the length capped.
 */
#include "IdRFCReply.h"

namespace {

void AppendShowable(std::string& to, std::string_view bytes)
{
    for (char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        to += code < 0x20 || code == 0x7F ? '?' : byte;
    }
}

} // namespace

std::string ShowableServerText(std::string_view bytes)
{
    std::string shown;
    AppendShowable(shown, bytes.substr(0, MaxShownServerText));
    return shown;
}

std::string TIdRFCReply::MessageText() const
{
    std::string message;
    // The cap counts across all lines, without the CR LF pairs, and output stops after the line
    // that uses it up.
    size_t left = MaxShownServerText;
    for (const std::string& entry : Text) {
        std::string_view line = entry;
        if (line.starts_with(' '))
            line.remove_prefix(1);
        line = line.substr(0, left);
        left -= line.size();
        AppendShowable(message, line);
        message += "\r\n";
        if (left == 0)
            break;
    }
    return message;
}

void TIdRFCReply::Clear()
{
    TextCode.clear();
    NumericCode = 0;
    Text.Clear();
}

void TIdRFCReply::ParseLines(const std::vector<std::string>& lines)
{
    Clear();
    if (lines.empty())
        return;
    const std::string& first = lines.front();
    TextCode = Trim(std::string_view(first).substr(0, 4));
    // For "250-Hello" the first four characters give "250-", which is cut to "250", so NumericCode
    // becomes 250.
    if (first.size() > 3 && first[3] == '-')
        TextCode.resize(std::min<size_t>(TextCode.size(), 3));
    // At most four characters, so any number it holds fits.
    int32_t code = 0;
    NumericCode = TryStrToInt(TextCode, code) ? static_cast<int16_t>(code) : int16_t{0};
    // Lines of four characters or fewer give empty entries.
    for (const std::string& line : lines)
        Text.Add(line.size() > 4 ? line.substr(4) : std::string());
}
