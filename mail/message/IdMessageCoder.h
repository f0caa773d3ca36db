// The part coder framework: part decoders that read one part of a message
// body from a line source, the recognisers that spot where a part starts, and
// attachment encoders for sending; each side with a program-wide registry.
//
// Registration. The library's own coders are registered by one function in
// IdMessageCoder.cpp, which calls the registration function of each coder
// unit in this order: decoder and encoder "MIME", decoder and encoder "UUE",
// encoder "XXE". It runs once, on the first use of either registry (adding or
// looking up), before anything else is added, so the library's coders always
// come first and in that order. No static object's constructor registers
// anything: the order cannot depend on how the linker arranges static
// initialisation, nor on which object files it keeps.
#pragma once

#include "Classes.h"
#include "IdComponent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TIdMessage;

enum class TIdPartKind : uint8_t { pkUnknown, pkText, pkAttachment };

// Reads one part: ReadPartHeader once, then DecodeBodyTo once.
class TIdMessageDecoder : public TIdComponent {
public:
    // The owner is the message being read.
    explicit TIdMessageDecoder(TComponent* owner) : TIdComponent(owner) {}

    // Appends the part's decoded bytes to the destination until the part
    // ends. messageEnd becomes true only when it ended at the line "." that
    // ends the message (consumed then). Gives the decoder of a part that
    // begins right after this one, or none.
    virtual std::unique_ptr<TIdMessageDecoder> DecodeBodyTo(TStream& destination, bool& messageEnd) = 0;
    // Reads the part's header into PartHeaderValues and sets PartKind and
    // PartFileName; the base leaves everything as it is.
    virtual void ReadPartHeader() {}

    // One line of the line source, without its line end; none when the
    // source has ended (a connection raises instead), which ends a part as
    // the message end line does.
    std::optional<std::string> ReadSourceLine();

    const std::string& PartFileName() const { return FPartFileName; }
    // One "name=value" entry per header; Values(name) finds a name whatever
    // its case, "" when absent.
    const TStringList& PartHeaderValues() const { return FPartHeaderValues; }
    TIdPartKind PartKind() const { return FPartKind; }
    TStream* LineSource() const { return FLineSource.get(); }
    void SetLineSource(std::unique_ptr<TStream> source) { FLineSource = std::move(source); }

protected:
    std::string FPartFileName;
    TStringList FPartHeaderValues;
    TIdPartKind FPartKind = TIdPartKind::pkUnknown;

private:
    std::unique_ptr<TStream> FLineSource;
};

// Recognises the first line of a part.
class TIdMessageDecoderInfo {
public:
    TIdMessageDecoderInfo() = default;
    virtual ~TIdMessageDecoderInfo() = default;
    TIdMessageDecoderInfo(const TIdMessageDecoderInfo&) = delete;
    TIdMessageDecoderInfo& operator=(const TIdMessageDecoderInfo&) = delete;

    // Looks at the line and the message only, reads nothing. A decoder it
    // gives has the message as owner and no line source yet.
    virtual std::unique_ptr<TIdMessageDecoder> DetectPartStart(TIdMessage& message, const std::string& line) = 0;
};

// The program-wide registry of recognisers, in registration order.
class TIdMessageDecoderList {
public:
    TIdMessageDecoderList() = delete;

    // Duplicate names add further entries.
    static void AddDecoderInfo(std::string name, std::unique_ptr<TIdMessageDecoderInfo> info);
    // The decoder of the first recogniser, in registration order, that knows
    // the line; none when no recogniser does.
    static std::unique_ptr<TIdMessageDecoder> DetectPartStart(TIdMessage& message, const std::string& line);
};

// Writes the encoded form of an attachment.
class TIdMessageEncoder : public TIdComponent {
public:
    explicit TIdMessageEncoder(TComponent* owner = nullptr) : TIdComponent(owner) {}

    const std::string& Filename() const { return FFilename; }
    void SetFilename(std::string filename) { FFilename = std::move(filename); }
    int PermissionCode() const { return FPermissionCode; }
    void SetPermissionCode(int code) { FPermissionCode = code; }

    // The encoded form of all the source's bytes, onto the destination.
    virtual void EncodeInto(TStream& source, TStream& destination) = 0;
    // EncodeInto with the file at the path; the file is closed however the
    // encoding ends.
    void EncodeNamedFile(const std::string& path, TStream& destination);

private:
    std::string FFilename;
    int FPermissionCode = 660;
};

// Makes an encoder of one class, with the given owner.
using TIdMessageEncoderClass = std::unique_ptr<TIdMessageEncoder> (*)(TComponent* owner);

template <class TEncoder>
std::unique_ptr<TIdMessageEncoder> CreateMessageEncoder(TComponent* owner)
{
    return std::make_unique<TEncoder>(owner);
}

// Stands for one encoder class; each concrete factory sets FEncoderClass.
class TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfo() = default;
    virtual ~TIdMessageEncoderInfo() = default;
    TIdMessageEncoderInfo(const TIdMessageEncoderInfo&) = delete;
    TIdMessageEncoderInfo& operator=(const TIdMessageEncoderInfo&) = delete;

    // Called while a MIME message's header lines are built for sending; may
    // set the message's content type. The base does nothing.
    virtual void PrepareMessageHeaders(TIdMessage& message);

    TIdMessageEncoderClass EncoderClass() const { return FEncoderClass; }

protected:
    TIdMessageEncoderClass FEncoderClass = nullptr;
};

// The program-wide registry of encoder factories, looked up by name.
class TIdMessageEncoderList {
public:
    TIdMessageEncoderList() = delete;

    static void AddEncoderInfo(std::string name, std::unique_ptr<TIdMessageEncoderInfo> info);
    // The first factory registered under the name, ignoring case; raises
    // EIdException "Message encoder not found: <name>" when there is none.
    static TIdMessageEncoderInfo& FindEncoderInfo(std::string_view name);
};
