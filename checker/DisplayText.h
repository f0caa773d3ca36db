// Message bytes as text for the windows: UTF-8 where the bytes are valid
// UTF-8, else Windows-1250, the code page the checker's own texts come from.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// The whole text decided at once (a header-list cell, a message in the error box).
QString DisplayText(std::string_view bytes);
// Line by line, each line decided on its own; CR LF, a lone LF or a lone CR
// each end a line and become one "\n".
QString DisplayLines(std::string_view bytes);
// The bytes of a text the user typed or chose (a path), for the mail library.
std::string LocalBytes(const QString& text);
// The bytes of a field that showed DisplayText(original) and now holds
// edited: the original bytes while the text is unchanged, so that a value in
// any charset survives the editing of another field; else the text in UTF-8.
std::string EditedBytes(std::string_view original, const QString& edited);
