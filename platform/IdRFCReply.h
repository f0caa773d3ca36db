// The record of the last reply a server gave: its status word, its code and
// its text lines.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <string>
#include <vector>

struct TIdRFCReply {
    // The first four characters of the first line, trimmed; three when the
    // fourth is "-".
    std::string TextCode;
    // TextCode as a decimal integer, 0 when it is none.
    int16_t NumericCode = 0;
    // One entry per reply line: the line from its fifth character on.
    TStringList Text;

    void Clear();
    // Fills the fields from the (trimmed) lines of one reply, first line first.
    void ParseLines(const std::vector<std::string>& lines);
};
