// The cells of a listed message's row in the header list: the values a row
// takes once from its message, and the list's columns, each with the text
// its cell shows and the key a sort orders rows by, one table of columns.
#pragma once

#include "DateUtils.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class TIdMessage;

// The columns of the header list, left to right, and their number.
enum THeaderColumn : int { DateColumn, SizeColumn, SenderColumn, RecipientsColumn, SubjectColumn, IdColumn, HeaderColumnCount };

struct THeaderCells {
    // The message's date; 0 when its header gave none that could be read.
    TDateTime Date = 0;
    // The size from LIST, kept in the message's Tag; -1 when LIST gave no number.
    int64_t Size = -1;
    // The sender's bare address and the message id as the message holds
    // their bytes, and the To and Subject values as the header block holds
    // them, encoded words undecoded; in the memory the values are taken into,
    // so that a check can keep them with its listing.
    std::pmr::string Sender;
    std::pmr::string Recipients;
    std::pmr::string Subject;
    std::pmr::string Id;
};

// The row's values of a message read from its header block.
THeaderCells HeaderCellsOf(const TIdMessage& message,
    std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// What a sort by a column orders rows by, ascending: the date (its negative,
// so that the newest goes first, and infinity without a readable date, so
// that those rows go after the others), the size, or the UTF-8 of the whole
// text whose first line the cell shows, compared byte by byte as unsigned.
using THeaderSortKey = std::variant<double, int64_t, std::string>;

struct THeaderListColumn {
    THeaderColumn Column;
    // The window's caption, in UTF-8.
    const char* Caption;
    // The designed width and the least one the user can drag the column to,
    // in pixels of a font whose digits are 6 pixels wide.
    int Width;
    int MinimumWidth;
    Qt::Alignment Alignment;
    // What the cell shows, in one line of bounded length (CellLine).
    QString (*Text)(const THeaderCells& cells, const QLocale& locale);
    THeaderSortKey (*SortKey)(const THeaderCells& cells);
};

// Every column, in the order of THeaderColumn.
extern const std::array<THeaderListColumn, HeaderColumnCount> HeaderColumns;

// What the column's cell shows. The date is the locale's short date with a
// four-digit year and, unless the time is midnight, a blank and its long time
// without the zone; empty for a message without a readable date. The subject
// and the recipients' names show from their values as they stand, each
// encoded word from its own charset (DisplayHeaderValue); the other texts are
// the bytes of their values as display text.
QString CellText(const THeaderCells& cells, int column, const QLocale& locale);
THeaderSortKey SortKey(const THeaderCells& cells, int column);
// The order of a sort by the column: negative when first goes before second,
// positive when after, 0 when they rank together.
int CompareCells(const THeaderCells& first, const THeaderCells& second, int column);

// The positions of the rows in the order of a sort by the column, rows of
// equal keys in their own order. A large list takes a while: between steps,
// every few thousand rows, it calls goOn, and gives up, returning nullopt,
// when that returns false; cellsAt is called only before that.
std::optional<std::vector<uint32_t>> SortedOrder(size_t rows, const std::function<const THeaderCells&(size_t)>& cellsAt,
    int column, const std::function<bool()>& goOn);
