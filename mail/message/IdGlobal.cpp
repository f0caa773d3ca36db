#include "IdGlobal.h"

#include "SysUtils.h"

namespace {

std::string CutAt(std::string& text, size_t position, size_t delimiterLength, bool remove)
{
    if (position == std::string::npos) {
        std::string token = std::move(text);
        if (!remove)
            text = token;
        else
            text.clear();
        return token;
    }
    std::string token = text.substr(0, position);
    if (remove)
        text.erase(0, position + delimiterLength);
    return token;
}

} // namespace

std::string TakeToken(std::string& text, std::string_view delimiter, bool remove, bool caseSensitive)
{
    if (!caseSensitive)
        return TakeTokenNoCase(text, delimiter, remove);
    return CutAt(text, text.find(delimiter), delimiter.size(), remove);
}

std::string TakeTokenNoCase(std::string& text, std::string_view delimiter, bool remove)
{
    // A lone NUL delimiter is searched unchanged.
    size_t position = delimiter == std::string_view("\0", 1) ? text.find(delimiter)
                                                              : UpperCase(text).find(UpperCase(delimiter));
    return CutAt(text, position, delimiter.size(), remove);
}
