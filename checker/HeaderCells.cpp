#include "HeaderCells.h"

#include "DisplayText.h"
#include "IdCoderHeader.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <ranges>
#include <string_view>

namespace {

// The time format of the locale's long times without a zone, which a time
// of day alone does not have.
QString LongTimeFormatWithoutZone(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// The locale's short date format with its year in four digits, so that no
// date reads as one of another century; order and separators stay the locale's.
QString ShortDateFormatWithFullYear(const QLocale& locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QString result;
    bool quoted = false;
    for (qsizetype at = 0; at < format.size(); ++at) {
        const QChar c = format[at];
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u'y') {
            result += c;
            continue;
        }
        while (at + 1 < format.size() && format[at + 1] == u'y')
            ++at;
        result += QLatin1String("yyyy");
    }
    return result;
}

bool Readable(TDateTime date)
{
    return std::isfinite(date) && date != 0.0;
}

QString DateCellText(TDateTime date, const QLocale& locale)
{
    if (!Readable(date))
        return QString();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    DecodeDate(date, year, month, day);
    DecodeTime(date, hour, minute, second, millisecond);
    QString text = locale.toString(QDate(year, month, day), ShortDateFormatWithFullYear(locale));
    const QTime time(hour, minute, second, millisecond);
    if (time != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(time, LongTimeFormatWithoutZone(locale));
    return text;
}

// The recipients as their cell shows them, each name from the To value as
// it stands, until the text holds at least limit characters. The message's
// own list was read from that value the same way, its names then decoded, so
// its items and these are the same.
QString RecipientsText(std::string_view value, qsizetype limit)
{
    TIdEMailAddressList items;
    try {
        items.SetListText(value);
    } catch (const EIdEmailParseError&) {
        // The message's list keeps the items read before the error, and so
        // does its cell.
    }
    QString text;
    for (int i = 0; i < items.Count() && text.size() < limit; ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        const TIdEMailAddressItem& item = items.Items(i);
        TIdEMailAddressItem decoded;
        decoded.CopyContentsFrom(item);
        decoded.SetName(DecodeEncodedWords(item.Name()));
        // The list's text of the item: its address alone, or its name, in
        // quotes where the text needs them, and its address.
        const std::string listed = decoded.Text();
        const std::string address = decoded.AddressText();
        if (listed == address) {
            text += DisplayText(address);
            continue;
        }
        const QString name = DisplayHeaderValue(item.Name());
        text += listed.starts_with('"') ? u'"' + name + u'"' : name;
        text += u' ' + DisplayText(address);
    }
    return text;
}

constexpr qsizetype Whole = std::numeric_limits<qsizetype>::max();

QString DateText(const THeaderCells& cells, const QLocale& locale)
{
    return DateCellText(cells.Date, locale);
}

THeaderSortKey DateKey(const THeaderCells& cells)
{
    return Readable(cells.Date) ? -cells.Date : std::numeric_limits<double>::infinity();
}

QString SizeText(const THeaderCells& cells, const QLocale&)
{
    return QString::number(static_cast<qlonglong>(cells.Size));
}

THeaderSortKey SizeKey(const THeaderCells& cells)
{
    return cells.Size;
}

QString SenderText(const THeaderCells& cells, const QLocale&)
{
    return CellLine(DisplayText(cells.Sender));
}

THeaderSortKey SenderKey(const THeaderCells& cells)
{
    return DisplayText(cells.Sender).toStdString();
}

// The most bytes of a To value that its cell is made from: far more than the
// CellTextLimit characters the cell shows take in any list a sender writes.
// A list of 50,000 recipients, 4 MB, took 25 ms to read whole for its cell.
constexpr size_t RecipientsCellBytes = 64 * 1024;

QString RecipientsCellText(const THeaderCells& cells, const QLocale&)
{
    std::string_view value = cells.Recipients;
    if (value.size() > RecipientsCellBytes) {
        // Cut at a list separator, so that the items before it read as in the whole.
        const size_t separator = value.substr(0, RecipientsCellBytes).rfind(',');
        value = value.substr(0, separator == std::string_view::npos ? RecipientsCellBytes : separator);
    }
    return CellLine(RecipientsText(value, CellTextLimit));
}

THeaderSortKey RecipientsKey(const THeaderCells& cells)
{
    return RecipientsText(cells.Recipients, Whole).toStdString();
}

QString SubjectText(const THeaderCells& cells, const QLocale&)
{
    return CellLine(DisplayHeaderValue(cells.Subject));
}

THeaderSortKey SubjectKey(const THeaderCells& cells)
{
    return DisplayHeaderValue(cells.Subject).toStdString();
}

QString IdText(const THeaderCells& cells, const QLocale&)
{
    return CellLine(DisplayText(cells.Id));
}

THeaderSortKey IdKey(const THeaderCells& cells)
{
    return DisplayText(cells.Id).toStdString();
}

// The rows a step of a sort takes: keys made, or rows sorted or merged.
constexpr size_t SortStepRows = 4096;

} // namespace

constexpr std::array<THeaderListColumn, HeaderColumnCount> HeaderColumns = {{
    {DateColumn, "Datum", 108, 108, Qt::AlignLeft | Qt::AlignVCenter, DateText, DateKey},
    {SizeColumn, "Velikost [B]", 80, 64, Qt::AlignRight | Qt::AlignVCenter, SizeText, SizeKey},
    {SenderColumn, "Odesílatel", 128, 88, Qt::AlignLeft | Qt::AlignVCenter, SenderText, SenderKey},
    {RecipientsColumn, "Příjemce", 128, 88, Qt::AlignLeft | Qt::AlignVCenter, RecipientsCellText, RecipientsKey},
    {SubjectColumn, "Předmět", 256, 88, Qt::AlignLeft | Qt::AlignVCenter, SubjectText, SubjectKey},
    {IdColumn, "ID", 64, 64, Qt::AlignLeft | Qt::AlignVCenter, IdText, IdKey},
}};

// Each column stands at its own place, with its rules.
static_assert(std::ranges::all_of(std::views::iota(0, int(HeaderColumnCount)), [](int column) {
    const THeaderListColumn& entry = HeaderColumns[static_cast<size_t>(column)];
    return entry.Column == column && entry.Caption != nullptr && entry.Text != nullptr && entry.SortKey != nullptr;
}));

THeaderCells HeaderCellsOf(const TIdMessage& message, std::pmr::memory_resource* memory)
{
    const auto text = [memory](std::string_view bytes) { return std::pmr::string(bytes, memory); };
    const TIdHeaderList& lines = message.HeaderLines();
    return {message.Date(), message.Tag(), text(message.From().Address()), text(lines.HeaderValue("To")),
        text(lines.HeaderValue("Subject")), text(message.MessageId())};
}

QString CellText(const THeaderCells& cells, int column, const QLocale& locale)
{
    return HeaderColumns.at(static_cast<size_t>(column)).Text(cells, locale);
}

THeaderSortKey SortKey(const THeaderCells& cells, int column)
{
    return HeaderColumns.at(static_cast<size_t>(column)).SortKey(cells);
}

int CompareCells(const THeaderCells& first, const THeaderCells& second, int column)
{
    const THeaderSortKey firstKey = SortKey(first, column);
    const THeaderSortKey secondKey = SortKey(second, column);
    return firstKey < secondKey ? -1 : (secondKey < firstKey ? 1 : 0);
}

std::optional<std::vector<uint32_t>> SortedOrder(size_t rows, const std::function<const THeaderCells&(size_t)>& cellsAt,
    int column, const std::function<bool()>& goOn)
{
    std::vector<THeaderSortKey> keys;
    keys.reserve(rows);
    for (size_t row = 0; row < rows; ++row) {
        keys.push_back(SortKey(cellsAt(row), column));
        if ((row + 1) % SortStepRows == 0 && !goOn())
            return std::nullopt;
    }
    const auto before = [&keys](uint32_t first, uint32_t second) { return keys[first] < keys[second]; };
    std::vector<uint32_t> order(rows);
    std::iota(order.begin(), order.end(), 0U);
    // A merge sort whose every step, a run sorted or two runs merged, is short.
    for (size_t start = 0; start < rows; start += SortStepRows) {
        std::stable_sort(order.begin() + start, order.begin() + std::min(rows, start + SortStepRows), before);
        if (!goOn())
            return std::nullopt;
    }
    std::vector<uint32_t> merged(rows);
    for (size_t run = SortStepRows; run < rows; run *= 2) {
        for (size_t start = 0; start < rows; start += 2 * run) {
            const auto first = order.begin() + start;
            const auto middle = order.begin() + std::min(rows, start + run);
            const auto last = order.begin() + std::min(rows, start + 2 * run);
            std::merge(first, middle, middle, last, merged.begin() + start, before);
            if (!goOn())
                return std::nullopt;
        }
        order.swap(merged);
    }
    return order;
}
