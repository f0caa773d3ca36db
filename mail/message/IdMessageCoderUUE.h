// Uuencoded and xxencoded blocks in a plain message body: the recogniser of
// the "begin" line, and the decoder that turns the block's lines into the
// attachment's bytes.
#pragma once

#include "IdMessageCoder.h"

#include <memory>
#include <string>

// ------------------------------------------------------------------ decoding

// Knows a line "begin " with a mode of three characters, a blank and the file name.
class TIdMessageDecoderInfoUUE : public TIdMessageDecoderInfo {
public:
    std::unique_ptr<TIdMessageDecoder> DetectPartStart(TIdMessage& message, const std::string& line) override;
};

// The block has no header lines: the recogniser sets the kind and file name.
// It needs nothing of the message, so it is made without one; its reader
// holds it.
class TIdMessageDecoderUUE : public TIdMessageDecoder {
public:
    // An attachment named fileName.
    explicit TIdMessageDecoderUUE(std::string fileName);

    // Decodes up to the "end" line (or the message end) and never hands on a
    // next decoder.
    std::unique_ptr<TIdMessageDecoder> DecodeBodyTo(TStream& destination, bool& messageEnd) override;
};

// Registers the recogniser as "UUE"; the framework calls it once, after the
// MIME recogniser was registered.
void RegisterMessageDecoderUUE();
