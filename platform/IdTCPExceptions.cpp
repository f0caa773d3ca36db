/*
 * Builds exception messages: a socket error from its code and the system's text for that code, and
 * an invalid port message.
 */
#include "IdTCPExceptions.h"

EIdSocketError::EIdSocketError(int errorCode) : EIdSocketError(errorCode, SystemErrorMessage(errorCode)) {}

EIdSocketError::EIdSocketError(int errorCode, const std::string& text)
    : EIdException("Socket Error # " + std::to_string(errorCode) + "\r\n" + text), LastError(errorCode)
{
}

EIdInvalidPort::EIdInvalidPort(int port)
    : EIdException("Invalid port " + std::to_string(port) + ": a port number lies between 1 and 65535.")
{
}
