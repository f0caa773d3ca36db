// The header lines of a message or a part: a string list that can find a
// header by name, read its value with continuation lines joined, and write a
// value folded into continuation lines.
#pragma once

#include "Classes.h"
#include "IdGlobal.h"

#include <string>
#include <string_view>
#include <vector>

// Lines added through the base list are kept exactly as added; only a value
// write changes the form of lines.
class TIdHeaderList : public TStringList {
public:
    TIdHeaderList() = default;

    // Written between name and value; right-trimmed (":") it ends a line's name.
    std::string NameSeparator = ": ";
    // When false, a line's name is upper-cased before it is compared.
    bool ExactNameCase = false;
    // A value read takes in the continuation lines after its line.
    bool JoinContinuations = true;
    // A value write removes the old continuation lines and folds the new line.
    bool FoldOnWrite = true;
    int FoldColumn = 78;

    // The value of the first line with that name, continuation lines joined
    // and trimmed; empty when no line has the name.
    std::string HeaderValue(std::string_view name) const;
    // Replaces the first line with that name, or appends one; an empty value
    // removes the header. The value passes FoldLineBreaks first, so that it
    // cannot add a line of its own.
    void HeaderValue(std::string_view name, std::string_view value);
    // Index of the first line with that name (ignoring case), -1 when none.
    int IndexOfHeader(std::string_view name) const;
    // The text before the separator, as compared; empty without a separator.
    std::string LineName(int index) const;
    // What follows the name and the colon; empty for an index outside the list.
    std::string LineValue(int index) const;
    // Removes the continuation lines that follow line index.
    void DeleteContinuationLines(int index);
    // The text folded at FoldColumn into a first line and continuation lines,
    // none longer than MaxMessageLineLength.
    TStringList FoldToLines(std::string_view text) const;
    // Puts the folded lines of text in place of line index, but for
    // continuation lines that right-trimming left empty.
    void PutFolded(std::string_view text, int index);

private:
    // What ends the name of a line: the separator without its trailing blanks.
    std::string NameEnd() const;
    size_t NameLength(std::string_view line, std::string_view nameEnd) const;
    // Puts lines in place of the count lines from index on.
    void ReplaceLines(int index, int count, const std::vector<std::string>& lines);
};

// text with breakString inserted after the last of breakChars before column,
// never inside double quotes; a breakString already in the text is kept and
// restarts the count, and none is inserted beside it.
std::string InsertLineBreaks(std::string_view text, std::string_view breakString, std::string_view breakChars, int column);

// The header lines that a line of text given as a header stands for: the
// line after FoldLineBreaks, cut at its folds, each broken by
// BreakLongHeaderLine, lines of blanks alone (which would end a header block)
// left out.
TStringList HeaderLinesOf(std::string_view line);

// The line as it stands when it holds at most MaxMessageLineLength octets;
// otherwise cut into a first line and continuation lines of at most that
// many, each cut before the last blank or TAB that keeps the line within the
// limit and leaves text on it (that blank begins the next line), or, where
// there is none, at the limit, the next line then beginning with a blank.
TStringList BreakLongHeaderLine(std::string_view line);

// A header value that cannot end its header line early: a line break stays
// only where it folds the value (CR LF, then blanks or TABs, then more of the
// value), written as CR LF and a blank in place of the first blank or TAB;
// every other CR or LF becomes a blank, and every NUL is dropped.
std::string FoldLineBreaks(std::string_view value);
