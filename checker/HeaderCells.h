// The cells of a listed message's row in the header list: the values a row
// takes once from its message and is sorted by, and the text each column
// shows, one rule per column.
#pragma once

#include "DateUtils.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <memory_resource>
#include <string>

class TIdHeaderList;
class TIdMessage;

// The columns of the header list, left to right.
enum THeaderColumn : int { DateColumn, SizeColumn, SenderColumn, RecipientsColumn, SubjectColumn, IdColumn };
inline constexpr int HeaderColumnCount = 6;

struct THeaderCells {
    // The message's date; 0 when its header gave none that could be read.
    TDateTime Date = 0;
    // The size from LIST, kept in the message's Tag; -1 when LIST gave no number.
    int64_t Size = -1;
    // The sender's bare address, the recipients' list text, the subject and
    // the message id, as the message holds their bytes; in the memory the
    // values are taken into, so that a check can keep them with its listing.
    std::array<std::pmr::string, 4> Texts;
};

THeaderCells HeaderCellsOf(const TIdMessage& message,
    std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// What the column's cell of the message shows, in one line of bounded
// length (CellLine). The date is the locale's short date with a four-digit
// year and, unless the time is midnight, a blank and its long time without
// the zone; empty for a message without a readable date. The subject and the
// recipients' names show from the Subject and To headers as they stand, each
// encoded word from its own charset (DisplayHeaderValue); the other texts
// are the bytes of their cells as display text.
QString CellText(const TIdMessage& message, int column, const QLocale& locale);
// The same from the values of the message's row and its header lines.
QString CellText(const THeaderCells& cells, const TIdHeaderList& headerLines, int column, const QLocale& locale);

// The order of a sort by the column: negative when first goes before second,
// positive when after, 0 when they rank together. Dates newest first, rows
// without a readable date together after the others; sizes as numbers; the
// texts by their bytes as unsigned values, a text before its continuations.
int CompareCells(const THeaderCells& first, const THeaderCells& second, int column);
