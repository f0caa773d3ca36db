#include "ViewDocument.h"

#include "DisplayText.h"
#include "ViewLinks.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <algorithm>

namespace {

// The target prefix of attachment links; the message's own links are found
// by their web, mail or file form, so none of them has it.
const QString AttachmentTarget = QStringLiteral("korvendo-attachment:");

// The most characters inserted between two calls of goOn.
constexpr qsizetype InsertStep = 16 * 1024;

QTextCharFormat TitleFormat()
{
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("Courier New")});
    format.setForeground(QColor(255, 0, 0));
    format.setFontWeight(QFont::Bold);
    format.setFontPointSize(12);
    return format;
}

QTextCharFormat LinkFormat(const QString& target)
{
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(target);
    format.setForeground(Qt::blue);
    format.setFontUnderline(true);
    return format;
}

// The end of the next piece of text to insert from at: after the last line
// end within InsertStep characters, else at InsertStep, never inside a
// surrogate pair.
qsizetype PieceEnd(const QString& text, qsizetype at)
{
    if (text.size() - at <= InsertStep)
        return text.size();
    const qsizetype lineEnd = text.lastIndexOf(u'\n', at + InsertStep - 1);
    if (lineEnd >= at)
        return lineEnd + 1;
    const qsizetype end = at + InsertStep;
    return text[end - 1].isHighSurrogate() ? end - 1 : end;
}

void FormatRange(QTextCursor& cursor, int start, int end, const QTextCharFormat& format)
{
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

} // namespace

std::optional<int> AttachmentPartOf(const QString& target)
{
    if (!target.startsWith(AttachmentTarget))
        return std::nullopt;
    // Only the index written here names a part; toInt alone would also take
    // a sign or blanks, and give 0 for anything else.
    const QStringView index = QStringView(target).sliced(AttachmentTarget.size());
    if (index.isEmpty() || !std::all_of(index.begin(), index.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool fits = false;
    const int part = index.toInt(&fits);
    if (!fits)
        return std::nullopt;
    return part;
}

std::unique_ptr<QTextDocument> BuildViewDocument(const TViewText& view, const QFont& font,
    const std::function<bool()>& goOn)
{
    // A document that no view lays out yet costs little to edit; a view
    // then lays it out in steps of its own. The view is read-only: nothing
    // is ever undone, and recording the edits would double their work.
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    QTextCursor cursor(document.get());
    // Within one edit block the cursor does not lay out the lines it visits.
    cursor.beginEditBlock();

    const QString text = DisplayLines(view.Text);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = PieceEnd(text, at);
        cursor.insertText(text.mid(at, end - at));
        at = end;
        if (!goOn())
            return nullptr;
    }

    auto title = view.TitleLines.begin();
    auto attachment = view.AttachmentLines.begin();
    int line = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++line) {
        const int start = block.position();
        const int end = start + block.length() - 1;
        if (title != view.TitleLines.end() && *title == line) {
            FormatRange(cursor, start, end, TitleFormat());
            ++title;
        } else if (attachment != view.AttachmentLines.end() && attachment->Line == line) {
            QTextCharFormat format = LinkFormat(AttachmentTarget + QString::number(attachment->PartIndex));
            format.setFontWeight(QFont::Bold);
            FormatRange(cursor, start, end, format);
            ++attachment;
        } else {
            // Nothing of the attachments section, titles and attachment
            // lines alike, is ever a link to be handed to the desktop.
            const QString content = block.text();
            for (const TViewLink& link : FindLinks(content)) {
                const int linkStart = start + static_cast<int>(link.Start);
                FormatRange(cursor, linkStart, linkStart + static_cast<int>(link.Length),
                    LinkFormat(content.mid(link.Start, link.Length)));
                if (!goOn())
                    return nullptr;
            }
        }
        if (!goOn())
            return nullptr;
    }

    if (!view.AttachmentLines.empty()) {
        cursor.setPosition(document->findBlockByNumber(view.AttachmentLines.front().Line).position());
        cursor.setPosition(document->findBlockByNumber(view.AttachmentLines.back().Line).position(), QTextCursor::KeepAnchor);
        QTextListFormat bullets;
        bullets.setStyle(QTextListFormat::ListDisc);
        cursor.createList(bullets);
    }
    cursor.endEditBlock();
    return document;
}
