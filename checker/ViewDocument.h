// The message view's document, built from a view text, in a view or away
// from the screen: one paragraph per line, the section titles in their
// format, each attachment line a bulleted bold link to its own part, and the
// web, mail and file links of the other lines marked as links to themselves.
#pragma once

#include "ViewText.h"

#include <QFont>
#include <QString>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>

// The part index an attachment line's link leads to, or nullopt when the
// target is a link of the message's own text or names no part.
std::optional<int> AttachmentPartOf(const QString& target);

// An empty document for a view text, in the font.
std::unique_ptr<QTextDocument> NewViewDocument(const QFont& font);
// Adds the view text to the empty document, which a view may show
// meanwhile. Between steps of the work, every few thousand characters, it
// calls goOn, and gives up, returning false, when that returns false; it
// does not touch the document again then, which may be gone.
bool FillViewDocument(QTextDocument& document, const TViewText& view, const std::function<bool()>& goOn);
// A document of the view text in the font, away from any view; null when
// goOn returned false.
std::unique_ptr<QTextDocument> BuildViewDocument(const TViewText& view, const QFont& font,
    const std::function<bool()>& goOn);
