#include "IdHeaderList.h"

#include "SysUtils.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool IsContinuationLine(std::string_view line)
{
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool HasAsciiLetter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

} // namespace

std::string TIdHeaderList::NameEnd() const
{
    return TrimRight(NameSeparator);
}

size_t TIdHeaderList::NameLength(std::string_view line, std::string_view nameEnd) const
{
    // Upper-casing changes letters only, so for a separator without letters
    // the raw line gives the same position as the upper-cased one.
    const size_t position = ExactNameCase || !HasAsciiLetter(nameEnd) ? line.find(nameEnd)
                                                                      : UpperCase(line).find(nameEnd);
    return position == std::string_view::npos ? 0 : position;
}

std::string TIdHeaderList::LineName(int index) const
{
    const std::string& line = Strings(index);
    const std::string_view name = std::string_view(line).substr(0, NameLength(line, NameEnd()));
    return ExactNameCase ? std::string(name) : UpperCase(name);
}

int TIdHeaderList::IndexOfHeader(std::string_view name) const
{
    // The comparison folds case anyway, so the upper-casing of the line's name
    // can be left out.
    const std::string nameEnd = NameEnd();
    for (int i = 0; i < Count(); ++i) {
        const std::string_view line = Strings(i);
        if (SameTextIgnoringCase(line.substr(0, NameLength(line, nameEnd)), name))
            return i;
    }
    return -1;
}

std::string TIdHeaderList::LineValue(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const std::string& line = Strings(index);
    // The name and the one character after it (the colon) are dropped.
    const size_t skip = NameLength(line, NameEnd()) + 1;
    std::string value = Trim(skip < line.size() ? std::string_view(line).substr(skip) : std::string_view());
    if (!JoinContinuations)
        return value;
    // Joining the trimmed pieces with one blank, empty pieces left out, is what
    // trimming the value so far before each piece comes to, in linear time.
    for (int i = index + 1; i < Count() && IsContinuationLine(Strings(i)); ++i) {
        const std::string piece = Trim(Strings(i));
        if (piece.empty())
            continue;
        if (!value.empty())
            value += ' ';
        value += piece;
    }
    return value;
}

std::string TIdHeaderList::HeaderValue(std::string_view name) const
{
    return LineValue(IndexOfHeader(name));
}

void TIdHeaderList::HeaderValue(std::string_view name, std::string_view value)
{
    int index = IndexOfHeader(name);
    if (value.empty()) {
        if (index >= 0) {
            if (FoldOnWrite)
                DeleteContinuationLines(index);
            Delete(index);
        }
        return;
    }
    if (index < 0)
        index = Add(std::string());
    std::string text = std::string(name) + NameSeparator + FoldLineBreaks(value);
    if (FoldOnWrite) {
        DeleteContinuationLines(index);
        PutFolded(text, index);
    } else {
        Put(index, std::move(text));
    }
}

void TIdHeaderList::DeleteContinuationLines(int index)
{
    int after = index + 1;
    while (after < Count() && IsContinuationLine(Strings(after)))
        ++after;
    if (after > index + 1)
        ReplaceLines(index + 1, after - (index + 1), {});
}

void TIdHeaderList::ReplaceLines(int index, int count, const std::vector<std::string>& lines)
{
    // The lines after the replaced ones are set aside and appended again
    // after the new ones, so that each line moves once: a value of k lines
    // is stored in time linear in k, not in k squared as one insertion or
    // deletion at a time would take.
    std::vector<std::string> after(begin() + index + count, end());
    while (Count() > index)
        Delete(Count() - 1);
    for (const std::string& line : lines)
        Add(line);
    for (std::string& line : after)
        Add(std::move(line));
}

TStringList TIdHeaderList::FoldToLines(std::string_view text) const
{
    const std::string folded = InsertLineBreaks(text, "\r\n ", "\t ,", FoldColumn);
    const std::string_view rest(folded);
    TStringList lines;
    // A line end at the very end adds no empty line.
    size_t start = 0;
    while (start < rest.size()) {
        const size_t end = std::min(rest.find("\r\n", start), rest.size());
        lines.AddStrings(BreakLongHeaderLine(TrimRight(rest.substr(start, end - start))));
        start = end + 2;
    }
    return lines;
}

TStringList HeaderLinesOf(std::string_view line)
{
    const std::string folded = FoldLineBreaks(line);
    TStringList lines;
    size_t start = 0;
    while (start < folded.size()) {
        const size_t end = std::min(folded.find("\r\n", start), folded.size());
        // A line of blanks alone would end the header block; one can also
        // come from breaking a long run of blanks at the line limit.
        for (const std::string& headerLine : BreakLongHeaderLine(std::string_view(folded).substr(start, end - start)))
            if (headerLine.find_first_not_of(" \t") != std::string::npos)
                lines.Add(headerLine);
        start = end + 2;
    }
    return lines;
}

TStringList BreakLongHeaderLine(std::string_view line)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    TStringList lines;
    std::string rest(line);
    while (rest.size() > MaxMessageLineLength) {
        const size_t text = rest.find_first_not_of(" \t");
        size_t cut = MaxMessageLineLength;
        while (cut > text && !isBlank(rest[cut]))
            --cut;
        if (cut > text) {
            lines.Add(rest.substr(0, cut));
            rest.erase(0, cut);
        } else {
            lines.Add(rest.substr(0, MaxMessageLineLength));
            std::string next(1, ' ');
            next.append(rest, MaxMessageLineLength);
            rest = std::move(next);
        }
    }
    lines.Add(std::move(rest));
    return lines;
}

void TIdHeaderList::PutFolded(std::string_view text, int index)
{
    // A continuation line that its right-trimming left empty (it held blanks
    // and control characters only) would end the header block: it is left
    // out.
    std::vector<std::string> lines;
    for (const std::string& line : FoldToLines(text))
        if (lines.empty() || !line.empty())
            lines.push_back(line);
    ReplaceLines(index, 1, lines);
}

std::string InsertLineBreaks(std::string_view text, std::string_view breakString, std::string_view breakChars, int column)
{
    // Positions count from 1 as in the description of the folding; at(p) is
    // the character at position p.
    const size_t n = text.size();
    const size_t b = breakString.size();
    const size_t limit = static_cast<size_t>(std::max(column, 0));
    auto at = [&](size_t p) { return text[p - 1]; };
    auto isBreakChar = [&](char c) { return breakChars.find(c) != std::string_view::npos; };
    auto piece = [&](size_t from, size_t to) { return text.substr(from - 1, to - from + 1); };

    std::string result;
    result.reserve(n + n / 16 * b + b);
    size_t i = 1;
    size_t col = 1;
    size_t start = 1;
    size_t cut = 0;
    bool quoted = false;
    bool atExistingBreak = false;
    while (i <= n) {
        const char c = at(i);
        if (b > 0 && c == breakString[0]) {
            if (!quoted && i + b - 1 <= n && SameTextIgnoringCase(text.substr(i - 1, b), breakString)) {
                i += b - 1;
                cut = i;
                atExistingBreak = true;
            }
        } else if (isBreakChar(c)) {
            if (!quoted)
                cut = i;
        } else if (c == '"') {
            quoted = !quoted;
        }
        ++i;
        ++col;
        // Nothing is cut inside double quotes, whatever the column.
        if (quoted)
            continue;
        if (!atExistingBreak && (col <= limit || cut <= start))
            continue;

        col = i - cut;
        result += piece(start, cut);
        if (c != '"') {
            // Break characters and line ends after the cut begin the next line
            // without counting towards its column. A break of the text's own
            // among them begins it already: a second one beside it would
            // leave an empty line, which ends a header block.
            while (i <= n && (isBreakChar(at(i)) || at(i) == '\r' || at(i) == '\n')) {
                if (b > 0 && i + b - 1 <= n && SameTextIgnoringCase(text.substr(i - 1, b), breakString))
                    atExistingBreak = true;
                ++i;
            }
        }
        // With one character or none left the rest joins the current line.
        if (!atExistingBreak && i < n)
            result += breakString;
        start = cut + 1;
        cut = start;
        atExistingBreak = false;
    }
    result += piece(start, n);
    return result;
}

std::string FoldLineBreaks(std::string_view text)
{
    std::string value(text);
    std::erase(value, '\0');
    const auto isFoldBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::string result;
    result.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c != '\r' && c != '\n') {
            result += c;
            ++i;
            continue;
        }
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            size_t next = i + 2;
            while (next < value.size() && isFoldBlank(value[next]))
                ++next;
            if (next > i + 2 && next < value.size() && value[next] != '\r' && value[next] != '\n') {
                // In the header list's own form of a fold, so that its
                // folding keeps the break instead of cutting at the blank or
                // TAB after it and leaving an empty line.
                result += "\r\n ";
                result += value.substr(i + 3, next - (i + 3));
                i = next;
                continue;
            }
        }
        result += ' ';
        ++i;
    }
    return result;
}
