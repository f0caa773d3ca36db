/*
 * Decides which link texts may reach the desktop's handler and hands them to one stored opener.
 * OpenInShell checks the scheme with IsShellLink, strips a mailto link's attach parameters, then
 * calls the opener. Until SetShellOpener gives it a target, the opener is empty and nothing opens.
 */
#include "ShellLink.h"

#include <QStringList>

namespace {

TShellOpener gShellOpener;

} // namespace

QUrl WithoutAttachParameters(const QUrl& link)
{
    if (link.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0 || !link.hasQuery())
        return link;
    // Parameters are split at "&"; a handler that also splits at ";" must
    // find no such parameter either.
    QStringList kept;
    for (const QString& parameter : link.query(QUrl::FullyEncoded).split(u'&')) {
        bool attaches = false;
        for (const QString& piece : parameter.split(u';')) {
            // The name is the text before the first "=", percent-decoded and trimmed, so
            // "%61ttach=x" and " attach =x" are dropped too. In "subject=Hi;attach=x", the piece
            // after ";" is named "attach", so the whole parameter goes.
            const QString name = QUrl::fromPercentEncoding(piece.section(u'=', 0, 0).toUtf8()).trimmed();
            attaches = attaches || name.compare(QLatin1String("attach"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("attachment"), Qt::CaseInsensitive) == 0;
        }
        if (!attaches)
            kept << parameter;
    }
    QUrl result = link;
    // With nothing kept, the null query removes the "?" itself rather than leaving an empty one.
    result.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
    return result;
}

void SetShellOpener(TShellOpener opener)
{
    gShellOpener = std::move(opener);
}

bool IsShellLink(const std::string& link)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    for (const char* allowed : {"http", "https", "ftp", "mailto"}) {
        if (scheme.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void OpenInShell(const std::string& link)
{
    if (gShellOpener && IsShellLink(link))
        gShellOpener(WithoutAttachParameters(QUrl(QString::fromStdString(link), QUrl::StrictMode)));
}
