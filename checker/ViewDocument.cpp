#include "ViewDocument.h"

#include "DisplayText.h"
#include "ViewLinks.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <optional>
#include <string_view>
#include <vector>

namespace {

// The target prefix of attachment links; the message's own links are found
// by their web, mail or file form, so none of them has it.
const QString AttachmentTarget = QStringLiteral("korvendo-attachment:");

// The most characters inserted, and the most bytes of the view text made
// display text, between two calls of goOn; a longer line is made whole.
constexpr qsizetype InsertStep = 16 * 1024;
constexpr size_t ConvertStep = 16 * 1024;

// The most characters a line of the view holds. The view lays out each of
// its lines whole, in one step: a paragraph of 4 MB held the window for
// 1.8 s. A longer line of the text goes on over several lines of the view.
constexpr qsizetype ViewLineLimit = 2000;

// The end of the next piece of the text to make display text from start:
// after the last line end within ConvertStep bytes, else after the end of
// the line that runs past them; never between the CR and LF of a line end.
size_t ConvertPieceEnd(std::string_view text, size_t start)
{
    if (text.size() - start <= ConvertStep)
        return text.size();
    const auto afterLineEnd = [text](size_t end) {
        return end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    };
    const size_t last = text.substr(start, ConvertStep).find_last_of("\r\n");
    if (last != std::string_view::npos)
        return afterLineEnd(start + last);
    const size_t next = text.find_first_of("\r\n", start + ConvertStep);
    return next == std::string_view::npos ? text.size() : afterLineEnd(next);
}

// The view text as display text (DisplayLines), made in pieces of whole lines.
std::optional<QString> DisplayLinesInSteps(std::string_view text, const std::function<bool()>& goOn)
{
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    for (size_t start = 0; start < text.size();) {
        const size_t end = ConvertPieceEnd(text, start);
        shown += DisplayLines(text.substr(start, end - start));
        start = end;
        if (!goOn())
            return std::nullopt;
    }
    return shown;
}

// The length of the first line of the view that a line of the text gives:
// the whole line when it fits, else up to and with its last blank within the
// limit, or the limit where it has none, never half a surrogate pair.
qsizetype ViewLineLength(QStringView line)
{
    if (line.size() <= ViewLineLimit)
        return line.size();
    for (qsizetype at = ViewLineLimit - 1; at > 0; --at) {
        if (line[at] == u' ' || line[at] == u'\t')
            return at + 1;
    }
    return line[ViewLineLimit - 1].isHighSurrogate() ? ViewLineLimit - 1 : ViewLineLimit;
}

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
    return target.mid(AttachmentTarget.size()).toInt();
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

    const std::optional<QString> shown = DisplayLinesInSteps(view.Text, goOn);
    if (!shown)
        return nullptr;
    // The titles and the attachment lines stay one line each; the others
    // may go on over several. What each title and attachment line stands
    // on, counted in lines of the view.
    std::vector<int> titles;
    std::vector<TViewAttachmentLine> attachments;
    auto title = view.TitleLines.begin();
    auto attachment = view.AttachmentLines.begin();
    QString piece;
    int viewLine = 0;
    for (qsizetype at = 0, line = 0;; ++line) {
        qsizetype end = shown->indexOf(u'\n', at);
        if (end < 0)
            end = shown->size();
        QStringView rest = QStringView(*shown).sliced(at, end - at);
        if (title != view.TitleLines.end() && *title == line) {
            titles.push_back(viewLine);
            ++title;
            piece += rest;
        } else if (attachment != view.AttachmentLines.end() && attachment->Line == line) {
            attachments.push_back({viewLine, attachment->PartIndex});
            ++attachment;
            piece += rest;
        } else {
            for (qsizetype length = ViewLineLength(rest); length < rest.size(); length = ViewLineLength(rest)) {
                piece += rest.first(length);
                piece += u'\n';
                ++viewLine;
                rest = rest.sliced(length);
            }
            piece += rest;
        }
        const bool last = end == shown->size();
        if (!last) {
            piece += u'\n';
            ++viewLine;
        }
        if (last || piece.size() >= InsertStep) {
            cursor.insertText(piece);
            piece.clear();
            if (!goOn())
                return nullptr;
        }
        if (last)
            break;
        at = end + 1;
    }

    auto titleLine = titles.begin();
    auto attachmentLine = attachments.begin();
    int line = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++line) {
        const int start = block.position();
        const int end = start + block.length() - 1;
        if (titleLine != titles.end() && *titleLine == line) {
            FormatRange(cursor, start, end, TitleFormat());
            ++titleLine;
        } else if (attachmentLine != attachments.end() && attachmentLine->Line == line) {
            QTextCharFormat format = LinkFormat(AttachmentTarget + QString::number(attachmentLine->PartIndex));
            format.setFontWeight(QFont::Bold);
            FormatRange(cursor, start, end, format);
            ++attachmentLine;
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

    if (!attachments.empty()) {
        cursor.setPosition(document->findBlockByNumber(attachments.front().Line).position());
        cursor.setPosition(document->findBlockByNumber(attachments.back().Line).position(), QTextCursor::KeepAnchor);
        QTextListFormat bullets;
        bullets.setStyle(QTextListFormat::ListDisc);
        cursor.createList(bullets);
    }
    cursor.endEditBlock();
    return document;
}
