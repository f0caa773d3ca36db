#include "ViewDocument.h"

#include "DisplayText.h"
#include "ViewLinks.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The target prefix of attachment links; the message's own links are found
// by their web, mail or file form, so none of them has it.
const QString AttachmentTarget = QStringLiteral("korvendo-attachment:");

// The most characters inserted, and the most bytes of the view text made
// display text, between two calls of goOn.
constexpr qsizetype InsertStep = 16 * 1024;
constexpr size_t ConvertStep = 16 * 1024;

// The most characters a line of the view holds. The view lays out each of
// its lines whole, in one step: a paragraph of 4 MB held the window for
// 1.8 s. A longer line of the text goes on over several lines of the view.
constexpr qsizetype ViewLineLimit = 2000;

// The end of the next piece of the text to make display text from start:
// after the last line end within ConvertStep bytes, never between the CR and
// LF of a line end; in a line that runs past them, at their end, moved back
// to the start of a UTF-8 character.
size_t ConvertPieceEnd(std::string_view text, size_t start)
{
    if (text.size() - start <= ConvertStep)
        return text.size();
    const std::string_view window = text.substr(start, ConvertStep);
    const size_t lastFeed = window.rfind('\n');
    const size_t lastReturn = window.rfind('\r');
    if (lastFeed != std::string_view::npos || lastReturn != std::string_view::npos) {
        const size_t last = start
            + (lastFeed == std::string_view::npos       ? lastReturn
                    : lastReturn == std::string_view::npos ? lastFeed
                                                           : std::max(lastFeed, lastReturn));
        return last + (text[last] == '\r' && last + 1 < text.size() && text[last + 1] == '\n' ? 2 : 1);
    }
    size_t end = start + ConvertStep;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    return end;
}

// The view text as display text (DisplayLines), made in pieces. A line
// longer than a piece is decided, UTF-8 or not, piece by piece: made whole,
// a line of 4 MB held the window for a tenth of a second.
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

// Adds the lines of the view to the document, each piece of them in one
// edit, so that a view that shows the document lays out each piece once, as
// it comes: left to lay out the whole document itself, the view took steps
// of 200,000 characters, 0.1 s and more for long lines. The titles and
// attachment lines carry their formats, and the links of the other lines
// theirs, as they are added, never changed afterwards.
class TViewFiller {
public:
    TViewFiller(QTextDocument& document, size_t attachments) : FCursor(&document), FAttachments(attachments) {}

    // The characters added since the last piece ended.
    qsizetype PendingSize() const { return FPending; }

    void AddLineEnd()
    {
        FPlain += u'\n';
        ++FPending;
    }
    void AddTitle(QStringView line) { Add(line, TitleFormat()); }
    void AddAttachment(QStringView line, int partIndex)
    {
        QTextCharFormat format = LinkFormat(AttachmentTarget + QString::number(partIndex));
        format.setFontWeight(QFont::Bold);
        Add(line, format);
        FAttachmentBlocks.push_back(FCursor.blockNumber());
    }
    // A line of the view with its links.
    void AddText(QStringView line)
    {
        qsizetype at = 0;
        for (const TViewLink& link : FindLinks(line.toString())) {
            FPlain += line.sliced(at, link.Start - at);
            const QStringView target = line.sliced(link.Start, link.Length);
            Add(target, LinkFormat(target.toString()));
            at = link.Start + link.Length;
        }
        FPlain += line.sliced(at);
        FPending += line.size() - at;
    }

    // Ends the piece: what it added goes into the document in one edit,
    // with the bullets of the attachment lines once the last is there.
    void EndPiece()
    {
        Flush();
        if (FAttachments > 0 && FAttachmentBlocks.size() == FAttachments) {
            QTextDocument& document = *FCursor.document();
            FCursor.setPosition(document.findBlockByNumber(FAttachmentBlocks.front()).position());
            FCursor.setPosition(document.findBlockByNumber(FAttachmentBlocks.back()).position(), QTextCursor::KeepAnchor);
            QTextListFormat bullets;
            bullets.setStyle(QTextListFormat::ListDisc);
            FCursor.createList(bullets);
            FCursor.movePosition(QTextCursor::End);
            FAttachments = 0;
        }
        if (FEditing)
            FCursor.endEditBlock();
        FEditing = false;
        FPending = 0;
    }

private:
    void Begin()
    {
        if (!FEditing)
            FCursor.beginEditBlock();
        FEditing = true;
    }
    // The plain text gathered so far, in one insertion.
    void Flush()
    {
        if (FPlain.isEmpty())
            return;
        Begin();
        FCursor.insertText(FPlain, QTextCharFormat());
        FPlain.clear();
    }
    void Add(QStringView text, const QTextCharFormat& format)
    {
        Flush();
        Begin();
        FCursor.insertText(text.toString(), format);
        FPending += text.size();
    }

    QTextCursor FCursor;
    // The attachment lines still to be given bullets, and the lines of the
    // view that those already added stand on.
    size_t FAttachments;
    std::vector<int> FAttachmentBlocks;
    QString FPlain;
    qsizetype FPending = 0;
    bool FEditing = false;
};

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

bool FillViewDocument(QTextDocument& document, const TViewText& view, const std::function<bool()>& goOn)
{
    const std::optional<QString> shown = DisplayLinesInSteps(view.Text, goOn);
    if (!shown)
        return false;
    TViewFiller filler(document, view.AttachmentLines.size());
    // A piece ends once it holds enough, between two lines of the view; the
    // document is not touched again once the work is not to go on.
    const auto pieceDone = [&filler, &goOn] {
        if (filler.PendingSize() < InsertStep)
            return true;
        filler.EndPiece();
        return goOn();
    };
    auto title = view.TitleLines.begin();
    auto attachment = view.AttachmentLines.begin();
    for (qsizetype at = 0, line = 0;; ++line) {
        qsizetype end = shown->indexOf(u'\n', at);
        if (end < 0)
            end = shown->size();
        QStringView rest = QStringView(*shown).sliced(at, end - at);
        if (line > 0)
            filler.AddLineEnd();
        // The titles and the attachment lines stay one line each; the
        // others may go on over several.
        if (title != view.TitleLines.end() && *title == line) {
            ++title;
            filler.AddTitle(rest);
        } else if (attachment != view.AttachmentLines.end() && attachment->Line == line) {
            filler.AddAttachment(rest, attachment->PartIndex);
            ++attachment;
        } else {
            for (qsizetype length = ViewLineLength(rest); length < rest.size(); length = ViewLineLength(rest)) {
                filler.AddText(rest.first(length));
                filler.AddLineEnd();
                rest = rest.sliced(length);
                if (!pieceDone())
                    return false;
            }
            filler.AddText(rest);
        }
        if (end == shown->size())
            break;
        if (!pieceDone())
            return false;
        at = end + 1;
    }
    filler.EndPiece();
    return goOn();
}

std::unique_ptr<QTextDocument> NewViewDocument(const QFont& font)
{
    auto document = std::make_unique<QTextDocument>();
    // The view is read-only: nothing is ever undone, and recording the edits
    // would double their work.
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    return document;
}

std::unique_ptr<QTextDocument> BuildViewDocument(const TViewText& view, const QFont& font,
    const std::function<bool()>& goOn)
{
    std::unique_ptr<QTextDocument> document = NewViewDocument(font);
    if (!FillViewDocument(*document, view, goOn))
        return nullptr;
    return document;
}
