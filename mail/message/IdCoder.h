// The bases of the transfer-encoding codecs: a decoder turns one encoded text
// (in practice one body line) into bytes, an encoder turns bytes into text.
#pragma once

#include "Classes.h"

#include <concepts>
#include <string>
#include <string_view>

class TIdDecoder {
public:
    TIdDecoder() = default;
    virtual ~TIdDecoder() = default;
    TIdDecoder(const TIdDecoder&) = delete;
    TIdDecoder& operator=(const TIdDecoder&) = delete;

    // Decodes the whole text and writes its bytes at the destination's
    // position. Each call stands alone: nothing carries over to the next.
    virtual void DecodeTextTo(std::string_view text, TStream& destination) = 0;
};

class TIdEncoder {
public:
    // The count that stands for every byte that remains in the source.
    static constexpr int AllBytes = 2147483647;

    TIdEncoder() = default;
    virtual ~TIdEncoder() = default;
    TIdEncoder(const TIdEncoder&) = delete;
    TIdEncoder& operator=(const TIdEncoder&) = delete;

    // Encodes up to count bytes from the source's position (no more than
    // remain) and leaves the position behind them.
    virtual std::string EncodeFromStream(TStream& source, int count) = 0;

    // Encodes all the bytes of text.
    std::string EncodeTextBytes(std::string_view text);

    // Encodes text with an encoder of its own, made for this one call.
    template <std::derived_from<TIdEncoder> Encoder>
    static std::string EncodeOnce(std::string_view text)
    {
        Encoder encoder;
        return encoder.EncodeTextBytes(text);
    }
};
