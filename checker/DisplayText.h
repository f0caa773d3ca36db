// Message bytes as text for the windows: UTF-8 where the bytes are UTF-8
// (valid, or but for a few bad bytes), else Windows-1250, the code page the
// checker's own texts come from; and the rules that keep such text to the
// lines it is shown in.
#pragma once

#include "IdCoderHeader.h"

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// The whole text decided at once (a header-list cell, a message in the error
// box). Bytes that are not all valid UTF-8 still show as UTF-8, each bad byte
// as a replacement character, when they hold at least two valid characters
// beyond ASCII for every bad byte.
QString DisplayText(std::string_view bytes);
// Line by line, each line decided on its own; CR LF, a lone LF or a lone CR
// each end a line and become one "\n". Each line is kept one line: control
// characters other than the tab, and the characters that would end or break
// its paragraph in the view (line and paragraph separators, and the
// noncharacters, two of which rich text keeps for its own frames), show as a
// blank; the hidden format characters are dropped.
QString DisplayLines(std::string_view bytes);
// Runs of bytes (SplitEncodedWords, PartFileNameRuns) one after the other:
// each run of a declared charset shown from that charset, whichever it is,
// adjacent runs of the same charset together, and each other run decided on
// its own as by DisplayText. A run of a charset iconv does not know shows its
// bytes as the undeclared ones do.
QString DisplayRuns(const std::vector<THeaderTextRun>& runs);
// A header value as it stands in its header, encoded words undecoded, shown
// by DisplayRuns from its runs with the encoded words of every charset.
QString DisplayHeaderValue(std::string_view value);
// The bytes of a text the user typed or chose (a path), for the mail library.
std::string LocalBytes(const QString& text);
// The bytes of a field that showed DisplayText(original) and now holds
// edited: the original bytes while the text is unchanged, so that a value in
// any charset survives the editing of another field; else the text in UTF-8.
std::string EditedBytes(std::string_view original, const QString& edited);

// The marks that set or override the direction of text and the other format
// characters that show as nothing (U+00AD, U+061C, U+180E, U+200B-U+200F,
// U+202A-U+202E, U+2060-U+2064, U+2066-U+206F, U+FEFF, U+1BCA0-U+1BCA3,
// U+1D173-U+1D17A, U+E0001, U+E0020-U+E007F), which can hide text or reorder
// how it shows.
bool IsHiddenFormatCharacter(char32_t code);

// The most characters a cell shows; more than any column is wide.
inline constexpr qsizetype CellTextLimit = 500;

// A cell of the header list: one line of at most CellTextLimit characters.
// Control characters (tab, line ends and the others), line and paragraph
// separators and noncharacters show as a blank; the hidden format characters
// are dropped.
QString CellLine(QStringView text);
