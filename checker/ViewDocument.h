// The message view's document, built away from the screen from a view text:
// one paragraph per line, the section titles in their format, each
// attachment line a bulleted bold link to its own part, and the web, mail
// and file links of the other lines marked as links to themselves.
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

// The document of the view text, in the font. Between steps of the work,
// every few thousand characters and links, it calls goOn, and gives up,
// returning null, when that returns false.
std::unique_ptr<QTextDocument> BuildViewDocument(const TViewText& view, const QFont& font,
    const std::function<bool()>& goOn);
