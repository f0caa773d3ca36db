// Helpers shared by the part decoder tests: message texts built from lines,
// one decoder driven over a memory stream of lines, and whole messages read
// by the message reader itself (MessageReading.h).
#pragma once

#include "../support/MessageReading.h"

#include "Classes.h"
#include "IdMessageCoder.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

// The lines, each followed by CR LF.
inline std::string Lines(std::initializer_list<std::string_view> lines)
{
    std::string text;
    for (std::string_view line : lines)
        text.append(line).append("\r\n");
    return text;
}

// What one DecodeBodyTo call left behind.
struct TDecodedBody {
    std::string Data;
    bool MessageEnd = false;
    std::unique_ptr<TIdMessageDecoder> Next;
    // The bytes of the line source that the decoder did not read.
    std::string Unread;
};

// Gives the decoder a memory stream holding text as its line source.
inline TMemoryStream& SetLines(TIdMessageDecoder& decoder, std::string text)
{
    auto source = std::make_unique<TMemoryStream>();
    source->SetData(std::move(text));
    TMemoryStream& result = *source;
    decoder.SetLineSource(std::move(source));
    return result;
}

inline std::string Unread(TMemoryStream& stream)
{
    return stream.Data().substr(static_cast<size_t>(stream.Position()));
}

inline TDecodedBody DecodeBody(TIdMessageDecoder& decoder, std::string text)
{
    TMemoryStream& source = SetLines(decoder, std::move(text));
    TDecodedBody result;
    TMemoryStream destination;
    result.Next = decoder.DecodeBodyTo(destination, result.MessageEnd);
    result.Data = destination.Data();
    result.Unread = Unread(source);
    return result;
}
