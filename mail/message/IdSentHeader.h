// Header lines for sending: values folded only where every reader undoes the
// fold to what was there, and the header lines a caller adds checked to be
// header lines.
#pragma once

#include "Classes.h"
#include "IdException.h"

#include <cstddef>
#include <string>
#include <string_view>

// The longest line folding aims at, and the longest that holds an encoded
// word (RFC 2047 asks 76 of those).
inline constexpr size_t SentLineLength = 78;
inline constexpr size_t SentEncodedWordLineLength = 76;

// Whether a fold may fall at position: a blank alone between two characters
// that are neither blanks, TABs nor line breaks. Every reader undoes a fold
// there to that blank; a fold in a run of blanks or at a TAB loses some of
// them in readers that join folded lines with one blank.
bool IsFoldPoint(std::string_view text, size_t position);

// The value of header name as it is sent: FoldLineBreaks of it, folded at
// fold points so that each line holds at most SentLineLength characters, or
// SentEncodedWordLineLength where it holds an encoded word, as far as fold
// points allow; the value's own folds stay. Text between fold points is never
// cut, so neither an encoded word nor a comma ever meets a fold.
std::string FoldSentHeaderValue(std::string_view name, std::string_view value);

// A caller's header line that is none.
class EIdInvalidHeaderLine : public EIdException {
public:
    explicit EIdInvalidHeaderLine(std::string_view line);
};

// Raises EIdInvalidHeaderLine unless each line is a header line, a name of
// printable ASCII without blanks or ":" followed by ":", or a continuation
// line after one. Lines of blanks alone carry nothing and pass: they are left
// out when sent.
void CheckHeaderLines(const TStringList& lines);
