// The record of the last reply a server gave: its status word, its code and
// its text lines.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bytes a message shows of what a server sent.
inline constexpr size_t MaxShownServerText = 200;

// Server bytes fit for an error message: at most MaxShownServerText of them,
// control characters and NUL shown as "?".
std::string ShowableServerText(std::string_view bytes);

struct TIdRFCReply {
    // The first four characters of the first line, trimmed; three when the
    // fourth is "-".
    std::string TextCode;
    // TextCode as a decimal integer, 0 when it is none.
    int16_t NumericCode = 0;
    // One entry per reply line: the line from its fifth character on.
    TStringList Text;

    // The text as an error message shows it: each line without the one blank
    // after the status word, followed by CR LF; the server's bytes made fit
    // by ShowableServerText.
    std::string MessageText() const;

    void Clear();
    // Fills the fields from the (trimmed) lines of one reply, first line first.
    void ParseLines(const std::vector<std::string>& lines);
};
