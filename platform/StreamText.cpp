#include "StreamText.h"

#include <string>

void WriteStreamText(TStream& stream, std::string_view text)
{
    if (!text.empty())
        stream.WriteExactly(text.data(), static_cast<int64_t>(text.size()));
}

void WriteStreamLine(TStream& stream, std::string_view text)
{
    // The line and its end as one text: one write per line for the stream.
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    WriteStreamText(stream, line);
}
