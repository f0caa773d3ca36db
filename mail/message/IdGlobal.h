// Mail dates, zone offsets and the token helpers used throughout the mail code.
#pragma once

#include <string>
#include <string_view>

// The token before the first delimiter of text (the whole text when there is
// none); with remove, text becomes what follows the delimiter.
std::string TakeToken(std::string& text, std::string_view delimiter, bool remove = true, bool caseSensitive = true);
// As TakeToken, finding the delimiter without regard to (ASCII) case.
std::string TakeTokenNoCase(std::string& text, std::string_view delimiter, bool remove = true);
