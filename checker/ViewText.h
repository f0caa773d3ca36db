// The detail-view text of a listed message: before its download the raw
// header lines, after it the attachments, body and headers sections. The
// section titles and the attachment lines come with their places, and each
// attachment line with its part, so that the window formats and links them
// where they stand, whatever the message's own text holds.
#pragma once

#include "IdMessage.h"

#include <string>
#include <string_view>
#include <vector>

// The 17-character start of every attachment link of the view text.
extern const char* const AttachmentLinkPrefix;
// The titles of the view text's sections, all 41 characters long.
inline constexpr std::string_view ViewAttachmentsTitle = "---Přílohy-------------------------------";
inline constexpr std::string_view ViewBodyTitle = "---Tělo zprávy---------------------------";
inline constexpr std::string_view ViewHeadersTitle = "---Záhlaví zprávy------------------------";
// The line before the header lines of a message whose header block was too
// large to keep whole; it stands on a title line, so that no text of the
// message can pass for it.
inline constexpr std::string_view ViewHeaderCutNote
    = "Záhlaví zprávy je příliš velké: zobrazen je jen jeho začátek, zbytek nebyl načten.";

// An attachment line of the view text: the line it starts on, counted from 0
// with CR LF, a lone CR and a lone LF each ending a line, and the index of its
// part among all the message's parts.
struct TViewAttachmentLine {
    int Line;
    int PartIndex;
    bool operator==(const TViewAttachmentLine&) const = default;
};

struct TViewText {
    // The message's bytes, lines ended by CR LF; each attachment line is
    // UTF-8, its name shown from the charsets the name declares.
    std::string Text;
    // The lines the section titles (and the note on a cut header) stand
    // on, in order, counted as above.
    std::vector<int> TitleLines;
    // One line each, in the order of their lines.
    std::vector<TViewAttachmentLine> AttachmentLines;
    bool operator==(const TViewText&) const = default;
};

// The attachment's file name as its attachment line shows it: in UTF-8,
// each run from the charset it declares.
std::string ShownAttachmentName(const TIdAttachment& attachment);

// The view text of a message not downloaded yet: its header lines as
// listed, after ViewHeaderCutNote where its header was cut.
TViewText ListedViewText(std::string headerText, bool headerCut);

// The view text of the message, downloaded or not. After a download it
// recounts the message's parts; it changes nothing else. The header lines
// of a message whose header was cut follow ViewHeaderCutNote.
TViewText MessageViewText(TIdMessage& message, bool downloaded);
