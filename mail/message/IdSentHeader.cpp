/*
 * Folds header values for sending and checks the header lines a caller adds. FoldSentHeaderValue
 * cuts the value into stretches, ending each at a fold point or at one of the value's own CR LF
 * folds. It joins stretches with a blank while the line stays within its limit, and otherwise
 * starts a continuation line. CheckHeaderLines walks the lines in order and remembers whether a
 * named line came before.
 */
#include "IdSentHeader.h"

#include "IdGlobal.h"
#include "IdHeaderList.h"

#include <algorithm>

namespace {

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What an error shows of a caller's line: one line, not too long to read.
constexpr size_t ShownLineLength = 100;

} // namespace

bool IsFoldPoint(std::string_view text, size_t position)
{
    return position > 0 && position + 1 < text.size() && text[position] == ' ' && !IsWhiteSpace(text[position - 1])
        && !IsWhiteSpace(text[position + 1]);
}

std::string FoldSentHeaderValue(std::string_view name, std::string_view value)
{
    // FoldLineBreaks leaves a CR only in a fold of the value's own, CR LF
    // and a blank.
    const std::string text = FoldLineBreaks(value);
    std::string folded;
    folded.reserve(text.size() + text.size() / 32);
    // The first line begins with the name, a colon and a blank.
    size_t lineLength = name.size() + 2;
    bool lineHoldsWord = false;
    bool lineStart = true;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        // The scan stops at a CR, which begins one of the value's own folds, or at a fold point,
        // whose blank is dropped and later rewritten as a blank or a fold.
        while (end < text.size() && text[end] != '\r' && !IsFoldPoint(text, end))
            ++end;
        const std::string_view stretch = std::string_view(text).substr(start, end - start);
        const bool holdsWord = stretch.find("=?") != std::string_view::npos;
        // The limit is 76 once the line holds an encoded word or would take one; each new line
        // resets this.
        const size_t limit = lineHoldsWord || holdsWord ? SentEncodedWordLineLength : SentLineLength;
        if (lineStart) {
            lineLength += stretch.size();
        } else if (lineLength + 1 + stretch.size() <= limit) {
            folded += ' ';
            lineLength += 1 + stretch.size();
        } else {
            folded += "\r\n ";
            lineLength = 1 + stretch.size();
            lineHoldsWord = false;
        }
        folded += stretch;
        lineHoldsWord = lineHoldsWord || holdsWord;
        lineStart = false;
        if (end >= text.size())
            break;
        if (text[end] == '\r') {
            // The blank after the line break begins the next stretch.
            folded += "\r\n";
            lineLength = 0;
            lineHoldsWord = false;
            lineStart = true;
            start = end + 2;
        } else {
            start = end + 1;
        }
    }
    return folded;
}

EIdInvalidHeaderLine::EIdInvalidHeaderLine(std::string_view line)
    : EIdException("Invalid header line: " + OneLineText(line.substr(0, ShownLineLength)))
{
}

void CheckHeaderLines(const TStringList& lines)
{
    bool afterHeaderLine = false;
    for (const std::string& line : lines) {
        // Such a line leaves afterHeaderLine as it was, so a continuation line after it is judged
        // by the line before it.
        if (line.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string::npos)
            continue;
        if (line[0] == ' ' || line[0] == '\t') {
            if (!afterHeaderLine)
                throw EIdInvalidHeaderLine(line);
            continue;
        }
        const size_t colon = line.find(':');
        // The first colon ends the name, which must be non-empty and made of characters from '!'
        // to '~' only.
        const bool named = colon != std::string::npos && colon > 0
            && std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                [](char c) { return c > ' ' && c <= '~'; });
        if (!named)
            throw EIdInvalidHeaderLine(line);
        afterHeaderLine = true;
    }
}
