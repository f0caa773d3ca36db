#include "ViewLinks.h"

#include <array>

namespace {

constexpr std::array<QLatin1StringView, 6> LinkStarts = {QLatin1StringView("http://"), QLatin1StringView("https://"),
    QLatin1StringView("ftp://"), QLatin1StringView("mailto:"), QLatin1StringView("file:"), QLatin1StringView("www.")};

// A link ends at a blank or control character, or at a character that
// commonly encloses a link in text.
bool EndsLink(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control || c == u'<' || c == u'>' || c == u'"' || c == u'\'';
}

// Punctuation that closes a sentence rather than belonging to the link.
bool TrailingPunctuation(QChar c)
{
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u')';
}

qsizetype MatchingStart(const QString& line, qsizetype at)
{
    for (const auto start : LinkStarts)
        if (QStringView(line).mid(at).startsWith(start, Qt::CaseInsensitive))
            return start.size();
    return 0;
}

} // namespace

std::vector<TViewLink> FindLinks(const QString& line)
{
    std::vector<TViewLink> links;
    qsizetype at = 0;
    while (at < line.size()) {
        const bool boundary = at == 0 || !line[at - 1].isLetterOrNumber();
        const qsizetype startLength = boundary ? MatchingStart(line, at) : 0;
        if (startLength == 0) {
            ++at;
            continue;
        }
        qsizetype end = at + startLength;
        while (end < line.size() && !EndsLink(line[end]))
            ++end;
        while (end > at + startLength && TrailingPunctuation(line[end - 1]))
            --end;
        if (end > at + startLength)
            links.push_back({at, end - at});
        at = end;
    }
    return links;
}
