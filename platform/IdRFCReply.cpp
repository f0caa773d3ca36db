#include "IdRFCReply.h"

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
    if (first.size() > 3 && first[3] == '-')
        TextCode.resize(std::min<size_t>(TextCode.size(), 3));
    // At most four characters, so any number it holds fits.
    int32_t code = 0;
    NumericCode = TryStrToInt(TextCode, code) ? static_cast<int16_t>(code) : int16_t{0};
    for (const std::string& line : lines)
        Text.Add(line.size() > 4 ? line.substr(4) : std::string());
}
