// Encoded words of received header values: their decoding into the bytes of
// their charset, and the ISO-2022-JP to Shift-JIS conversion that goes with it.
#pragma once

#include <string>
#include <string_view>

// The header text with every encoded word of an "ISO...", "WINDOWS..." or
// "UTF-8" charset replaced by its bytes, left in that charset (ISO-2022-JP
// ones as Shift-JIS), every NUL byte removed and everything else left as it
// was. It takes time in proportion to the text.
std::string DecodeEncodedWords(std::string_view header);

// ISO-2022-JP bytes turned into Shift-JIS bytes; incomplete escapes and pairs
// are dropped.
std::string JisToShiftJis(std::string_view text);

// The index (0 to 63) of a character in the base64 alphabet; 0 for any other.
int Base64CharValue(char c);

// Position (from 1) of the first sub in text at or after start (0 or 1: from
// the beginning); 0 when absent. With ignoreCase the letters of both, ASCII
// and Windows-1250, match whatever their case.
int PosFrom(std::string_view sub, std::string_view text, int start, bool ignoreCase);
