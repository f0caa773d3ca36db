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

// ------------------------------------------------------------------ encoding

class TIdEncoder3to4;

// Writes a "begin" line with the permission code and file name, the source
// in lines of 45 bytes, the line of zero bytes and "end", each ended by CR LF.
class TIdMessageEncoderUUEBase : public TIdMessageEncoder {
public:
    // Makes the text encoder of the lines, one for each encoding.
    using TLineEncoderClass = std::unique_ptr<TIdEncoder3to4> (*)();

    using TIdMessageEncoder::TIdMessageEncoder;
    void EncodeInto(TStream& source, TStream& destination) override;

    TLineEncoderClass LineEncoderClass() const { return FLineEncoderClass; }

protected:
    TLineEncoderClass FLineEncoderClass = nullptr;
};

class TIdMessageEncoderUUE : public TIdMessageEncoderUUEBase {
public:
    explicit TIdMessageEncoderUUE(TComponent* owner = nullptr);
};

class TIdMessageEncoderInfoUUE : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoUUE();
};

// Registers the factory as "UUE"; the framework calls it once, right after
// the uuencode recogniser was registered.
void RegisterMessageEncoderUUE();
