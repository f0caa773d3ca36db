// The checks of the fuzz targets that feed a server's answer to TOP or RETR to
// the POP3 client: the answer is read once as it comes and once one byte per
// read, and the two readings must agree; a failure other than "-ERR" leaves
// the client disconnected, unless it came from the header processing after the
// end line; and a reading that succeeds stops at the end line.
#pragma once

#include "../tests/support/MessageReading.h"

#include "IdMessage.h"
#include "IdHeaderList.h"
#include "IdPOP3.h"
#include "SysUtils.h"

#include <string>
#include <string_view>
#include <vector>

enum class TFetch { Top, Retr, RetrUndecoded };

namespace retr_check {

class TPairedPOP3 : public TIdPOP3 {
public:
    explicit TPairedPOP3(int socket) { AttachSocket(socket); }
};

// What one reading gave.
struct TReading {
    std::string Error;
    bool Failed = false;
    bool ReplyError = false;
    bool Connected = false;
    std::string HeaderLines;
    std::string Body;
    std::vector<TReadPart> Parts;
    // The line read after a successful fetch; "(closed)" when none followed.
    std::string NextLine;
};

inline bool HeaderProcessingFails(const TIdMessage& read)
{
    TIdMessage again;
    for (const std::string& line : read.HeaderLines())
        again.HeaderLines().Add(line);
    try {
        again.ApplyHeaderLines();
    } catch (const Exception&) {
        return true;
    }
    return false;
}

inline TReading Fetch(const std::string& answer, TFetch fetch, TDelivery delivery)
{
    TReading reading;
    TPairedSender sender(answer, delivery);
    TPairedPOP3 client(sender.ReaderEnd());
    TIdMessage message;
    message.SetNoDecode(fetch == TFetch::RetrUndecoded);
    try {
        const bool fetched =
            fetch == TFetch::Top ? client.FetchHeaderOnly(1, message) : client.FetchWholeMessage(1, message);
        // RETR answered by "-ERR" returns false: the session is in step.
        reading.ReplyError = !fetched;
        if (fetched) {
            try {
                reading.NextLine = client.ReceiveLine();
            } catch (const EIdConnClosedGracefully&) {
                reading.NextLine = "(closed)";
            }
        }
    } catch (const EIdProtocolReplyError& error) {
        reading.Failed = reading.ReplyError = true;
        reading.Error = error.Message();
    } catch (const Exception& error) {
        reading.Failed = true;
        reading.Error = error.Message();
        reading.Connected = client.IsConnected();
        if (reading.Connected && !HeaderProcessingFails(message))
            __builtin_trap(); // a reading failure that left the session out of step
    }
    reading.HeaderLines = message.HeaderLines().Text();
    reading.Body = message.Body().Text();
    reading.Parts = PartsOf(message);
    // The sender's end has closed: a QUIT would only read what follows the
    // response as its reply.
    client.DropConnection();
    return reading;
}

// The line after the end line of the response in answer, as the reader must
// find it: the status reply starts at the first line that is not blank (with
// its continuation lines, as the connection reads a reply), the end line is
// the first "." after it. Empty when the answer holds no complete line there.
inline std::string LineAfterTheEndLine(std::string_view answer)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t end; (end = answer.find('\n', start)) != std::string_view::npos; start = end + 1) {
        std::string_view line = answer.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
    }
    size_t at = 0;
    const auto nextNonBlank = [&](size_t from) {
        while (from < lines.size() && TrimmedView(lines[from]).empty())
            ++from;
        return from;
    };
    at = nextNonBlank(at);
    // A status line with "-" as its fourth character opens a reply of several
    // lines, which ends at a line shorter than four characters or one that
    // starts with the status word and a blank.
    if (at < lines.size() && TrimmedView(lines[at]).size() > 3 && TrimmedView(lines[at])[3] == '-') {
        const std::string lastStart = std::string(TrimmedView(lines[at]).substr(0, 3)) + " ";
        for (;;) {
            at = nextNonBlank(at + 1);
            if (at >= lines.size())
                return {};
            const std::string_view line = TrimmedView(lines[at]);
            if (line.size() < 4 || SameTextIgnoringCase(line.substr(0, 4), lastStart))
                break;
        }
    }
    for (++at; at < lines.size(); ++at)
        if (lines[at] == ".")
            return at + 1 < lines.size() ? std::string(lines[at + 1]) : "(closed)";
    return {};
}

// Reads the answer both ways and checks what the file comment says. Inputs
// longer than oneByteLimit are read only whole, to keep the target fast.
inline void CheckFetch(const std::string& answer, TFetch fetch, size_t oneByteLimit)
{
    const TReading whole = Fetch(answer, fetch, TDelivery::Whole);
    if (!whole.Failed && !whole.ReplyError) {
        const std::string expected = LineAfterTheEndLine(answer);
        if (!expected.empty() && whole.NextLine != expected && !(expected == "(closed)" && whole.NextLine.empty()))
            __builtin_trap(); // read past the end line, or stopped before it
    }
    if (answer.size() > oneByteLimit)
        return;
    const TReading oneByte = Fetch(answer, fetch, TDelivery::OneByteAtATime);
    if (oneByte.Error != whole.Error || oneByte.Connected != whole.Connected
        || oneByte.HeaderLines != whole.HeaderLines || oneByte.Body != whole.Body
        || oneByte.ReplyError != whole.ReplyError || oneByte.NextLine != whole.NextLine
        || oneByte.Parts.size() != whole.Parts.size())
        __builtin_trap();
    for (size_t i = 0; i < whole.Parts.size(); ++i)
        if (oneByte.Parts[i].Data != whole.Parts[i].Data || oneByte.Parts[i].FileName != whole.Parts[i].FileName)
            __builtin_trap();
}

} // namespace retr_check
