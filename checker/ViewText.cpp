#include "ViewText.h"

#include "DisplayText.h"
#include "IdHeaderList.h"
#include "IdMessageCoderMIME.h"
#include "SysUtils.h"

const char* const AttachmentLinkPrefix = "http://localhost/";

namespace {

constexpr std::string_view CRLF = "\r\n";

// The link to the part, its name in capitals and its content type, in one
// line of UTF-8: the name shown from the charsets it declares, the type by
// the rule for undeclared bytes. A control character of the name or type (a
// line end among them) shows as a blank.
std::string AttachmentLine(const TIdAttachment& attachment, int index)
{
    const std::string name = ShownAttachmentName(attachment);
    std::string line = AttachmentLinkPrefix + name + "/ID=" + IntToStr(index) + " " + UpperCase(name) + " ("
        + DisplayText(attachment.ContentType()).toStdString() + ")";
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return line;
}

// The number of lines that end in a text before an offset, for offsets
// asked for in ascending order.
class TLineCounter {
public:
    explicit TLineCounter(std::string_view text) : FText(text) {}

    int LineAt(size_t offset)
    {
        for (; FAt < offset; ++FAt) {
            if (FText[FAt] == '\n' || (FText[FAt] == '\r' && (FAt + 1 >= FText.size() || FText[FAt + 1] != '\n')))
                ++FLine;
        }
        return FLine;
    }

private:
    std::string_view FText;
    size_t FAt = 0;
    int FLine = 0;
};

} // namespace

std::string ShownAttachmentName(const TIdAttachment& attachment)
{
    return DisplayRuns(PartFileNameRuns(attachment)).toStdString();
}

TViewText ListedViewText(std::string headerText, bool headerCut)
{
    if (!headerCut)
        return {std::move(headerText), {}, {}};
    return {std::string(ViewHeaderCutNote) + std::string(CRLF) + headerText, {0}, {}};
}

TViewText MessageViewText(TIdMessage& message, bool downloaded)
{
    if (!downloaded)
        return ListedViewText(message.HeaderLines().Text(), message.HeaderCut());
    TIdMessageParts& parts = message.PartList();
    parts.RecountParts();
    if (parts.CountOfTextParts() < 1)
        return {message.Body().Text(), {}, {}};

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
    size_t attachmentsTitle = 0;
    if (!attachments.empty()) {
        result += CRLF;
        attachmentsTitle = result.size();
        result += ViewAttachmentsTitle;
        result += CRLF;
        const size_t start = result.size();
        for (size_t& offset : offsets)
            offset += start;
        result += attachments;
        result += CRLF;
    }
    result += CRLF;
    const size_t bodyTitle = result.size();
    result += ViewBodyTitle;
    result += body;
    result += CRLF;
    result += CRLF;
    const size_t headersTitle = result.size();
    result += ViewHeadersTitle;
    result += CRLF;
    const size_t cutNote = result.size();
    if (message.HeaderCut()) {
        result += ViewHeaderCutNote;
        result += CRLF;
    }
    result += message.HeaderLines().Text();

    TLineCounter lines(result);
    if (!attachments.empty())
        view.TitleLines.push_back(lines.LineAt(attachmentsTitle));
    for (size_t k = 0; k < offsets.size(); ++k)
        view.AttachmentLines.push_back({lines.LineAt(offsets[k]), partIndexes[k]});
    view.TitleLines.push_back(lines.LineAt(bodyTitle));
    view.TitleLines.push_back(lines.LineAt(headersTitle));
    if (message.HeaderCut())
        view.TitleLines.push_back(lines.LineAt(cutNote));
    return view;
}
