// Arbitrary bytes as the header block of a message: cut into lines as the
// message reader receives them, then applied to a message twice. The second
// apply must give the same fields as the first.
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The fields that the header lines fill, as one text.
std::string Fields(const TIdMessage& message)
{
    TDateTime date = message.Date();
    std::string dateBytes(sizeof date, '\0');
    std::memcpy(dateBytes.data(), &date, sizeof date);
    const std::string parts[] = {message.Subject(), message.Organization(), message.MessageId(),
        message.ContentType(), message.CharSet(), message.ContentTransferEncoding(), message.ContentDisposition(),
        message.References(), message.From().Text(), message.Sender().Text(), message.ReceiptRecipient().Text(),
        message.Recipients().ListText(), message.CCList().ListText(), message.BccList().ListText(),
        message.ReplyTo().ListText(), message.NewsGroups().Text(), message.ExtraHeaders().Text(),
        std::to_string(static_cast<int>(message.Priority())), dateBytes};
    std::string text;
    for (const std::string& part : parts)
        text += std::to_string(part.size()) + ":" + part;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    TIdMessage message;
    while (!input.empty()) {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            message.HeaderLines().Add(std::string(line));
    }
    try {
        message.ApplyHeaderLines();
        const std::string first = Fields(message);
        message.ApplyHeaderLines();
        if (Fields(message) != first)
            __builtin_trap();
    } catch (const EIdException&) {
        // Documented failures of header processing.
    } catch (const EConvertError&) {
    }
    return 0;
}
