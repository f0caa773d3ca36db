#include "HeaderCells.h"

#include "DisplayText.h"
#include "IdCoderHeader.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <QDate>
#include <QTime>

#include <cmath>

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

template <class T>
int Ordered(const T& first, const T& second)
{
    return first < second ? -1 : (second < first ? 1 : 0);
}

// The recipients as the list's text shows them, each name from the To header
// as it stands. The message's own list was read from that header the same
// way, its names then decoded, so its items and these are the same.
QString RecipientsText(const TIdHeaderList& headerLines)
{
    TIdEMailAddressList items;
    try {
        items.SetListText(headerLines.HeaderValue("To"));
    } catch (const EIdEmailParseError&) {
        // The message's list keeps the items read before the error, and so
        // does its cell.
    }
    QString text;
    for (int i = 0; i < items.Count(); ++i) {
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

} // namespace

THeaderCells HeaderCellsOf(const TIdMessage& message, std::pmr::memory_resource* memory)
{
    const auto text = [memory](std::string_view bytes) { return std::pmr::string(bytes, memory); };
    return {message.Date(), message.Tag(),
        {text(message.From().Address()), text(message.Recipients().ListText()), text(message.Subject()),
            text(message.MessageId())}};
}

QString CellText(const THeaderCells& cells, const TIdHeaderList& headerLines, int column, const QLocale& locale)
{
    switch (column) {
    case DateColumn: return DateCellText(cells.Date, locale);
    case SizeColumn: return QString::number(static_cast<qlonglong>(cells.Size));
    case SenderColumn: return CellLine(DisplayText(cells.Texts[0]));
    case RecipientsColumn: return CellLine(RecipientsText(headerLines));
    case SubjectColumn: return CellLine(DisplayHeaderValue(headerLines.HeaderValue("Subject")));
    default: return CellLine(DisplayText(cells.Texts[3]));
    }
}

QString CellText(const TIdMessage& message, int column, const QLocale& locale)
{
    return CellText(HeaderCellsOf(message), message.HeaderLines(), column, locale);
}

int CompareCells(const THeaderCells& first, const THeaderCells& second, int column)
{
    switch (column) {
    case DateColumn: {
        const bool firstReadable = Readable(first.Date);
        if (firstReadable != Readable(second.Date))
            return firstReadable ? -1 : 1;
        return firstReadable ? Ordered(second.Date, first.Date) : 0;
    }
    case SizeColumn: return Ordered(first.Size, second.Size);
    default: {
        const size_t text = static_cast<size_t>(column - SenderColumn);
        // std::string compares its bytes as unsigned values.
        const int order = first.Texts.at(text).compare(second.Texts.at(text));
        return (order > 0) - (order < 0);
    }
    }
}
