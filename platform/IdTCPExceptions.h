// The exceptions of the TCP connection, each with its fixed message.
#pragma once

#include "IdException.h"

#include <cstdint>
#include <string>

// A failure the system reported for a socket: "Socket Error # <code>", CR LF
// and the system's text for the code.
class EIdSocketError : public EIdException {
public:
    explicit EIdSocketError(int errorCode);
    EIdSocketError(int errorCode, const std::string& text);
    int LastError;
};

class EIdConnClosedGracefully : public EIdException {
public:
    EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

class EIdNotConnected : public EIdException {
public:
    EIdNotConnected() : EIdException("Not Connected") {}
};

class EIdAlreadyConnected : public EIdException {
public:
    EIdAlreadyConnected() : EIdException("Already connected.") {}
};

class EIdReadLnMaxLineLengthExceeded : public EIdException {
public:
    EIdReadLnMaxLineLengthExceeded() : EIdException("Max line length exceeded.") {}
};

class EIdReadTimeout : public EIdException {
public:
    EIdReadTimeout() : EIdException("Read Timeout") {}
};

class EIdObjectTypeNotSupported : public EIdException {
public:
    EIdObjectTypeNotSupported() : EIdException("Object type not supported.") {}
};

// A server reply longer than any reply of a sound server.
class EIdReplyTooLarge : public EIdException {
public:
    EIdReplyTooLarge() : EIdException("Reply too large.") {}
};

// A command started while another exchange on the same connection goes on
// (from one of its handlers); nothing was sent.
class EIdConnectionBusy : public EIdException {
public:
    EIdConnectionBusy() : EIdException("Connection is busy with another command.") {}
};

// A port number that no TCP port has; refused before anything is resolved.
class EIdInvalidPort : public EIdException {
public:
    explicit EIdInvalidPort(int port);
};

// A reply whose code the command did not allow; the message is the reply's
// text as TIdRFCReply::MessageText gives it.
class EIdProtocolReplyError : public EIdException {
public:
    EIdProtocolReplyError(int16_t replyErrorCode, std::string message)
        : EIdException(std::move(message)), ReplyErrorCode(replyErrorCode)
    {
    }
    int16_t ReplyErrorCode;
};
