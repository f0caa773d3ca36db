#include "ViewText.h"

#include "IdHeaderList.h"
#include "SysUtils.h"

const char* const AttachmentLinkPrefix = "http://localhost/";

namespace {

constexpr std::string_view CRLF = "\r\n";

// The link to the part, its name in capitals and its content type.
std::string AttachmentLine(const TIdAttachment& attachment, int index)
{
    return AttachmentLinkPrefix + attachment.PartFileName() + "/ID=" + IntToStr(index) + " "
        + UpperCase(attachment.PartFileName()) + " (" + attachment.ContentType() + ")";
}

// The lines that end in text before each of the offsets, which ascend.
std::vector<int> LinesAt(std::string_view text, const std::vector<size_t>& offsets)
{
    std::vector<int> lines;
    lines.reserve(offsets.size());
    int line = 0;
    size_t at = 0;
    for (const size_t offset : offsets) {
        for (; at < offset; ++at) {
            if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
                ++line;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TViewText MessageViewText(TIdMessage& message, bool downloaded)
{
    if (!downloaded)
        return {message.HeaderLines().Text(), {}};
    TIdMessageParts& parts = message.PartList();
    parts.RecountParts();
    if (parts.CountOfTextParts() < 1)
        return {message.Body().Text(), {}};

    std::string attachments;
    std::string body;
    // Where each attachment line starts in attachments, and its part.
    std::vector<size_t> offsets;
    std::vector<int> partIndexes;
    for (int k = 0; k < parts.ItemCount(); ++k) {
        const TIdMessagePart& part = parts.PartAt(k);
        if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
            body += CRLF;
            body += text->TextLines().Text();
        } else if (const auto* attachment = dynamic_cast<const TIdAttachment*>(&part)) {
            attachments += CRLF;
            offsets.push_back(attachments.size());
            partIndexes.push_back(k);
            attachments += AttachmentLine(*attachment, k);
        }
    }

    TViewText view;
    std::string& result = view.Text;
    if (!attachments.empty()) {
        result += CRLF;
        result += ViewAttachmentsTitle;
        result += CRLF;
        const size_t start = result.size();
        for (size_t& offset : offsets)
            offset += start;
        result += attachments;
        result += CRLF;
    }
    result += CRLF;
    result += ViewBodyTitle;
    result += body;
    result += CRLF;
    result += CRLF;
    result += ViewHeadersTitle;
    result += CRLF;
    result += message.HeaderLines().Text();

    const std::vector<int> lines = LinesAt(result, offsets);
    for (size_t k = 0; k < lines.size(); ++k)
        view.AttachmentLines.push_back({lines[k], partIndexes[k]});
    return view;
}
