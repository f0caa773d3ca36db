// A plain client for tests of the servers themselves: raw lines over a
// loopback socket, no protocol logic. Every read is bounded by a time-out.
#pragma once

#include "Socket.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class LoopbackClient {
public:
    explicit LoopbackClient(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void Send(std::string_view bytes);
    // The text followed by CR LF.
    void SendLine(std::string_view text);
    // The next line without its CR LF (or lone LF). Raises std::runtime_error
    // on a time-out or when the server closes before a line end.
    std::string ReadLine();
    // The bytes of a multi-line response after its status line, up to and
    // including the line "." with its CR LF, as they came (still dot-stuffed).
    std::string ReadMultiline();
    // Sends the line, returns the reply line.
    std::string Command(std::string_view line);
    // Everything until the server closes the connection.
    std::string ReadToEnd();
    void Close() { FSocket.Reset(); }

private:
    // Appends what arrives next; false when the server closed.
    bool Receive();

    UniqueFd FSocket;
    std::string FInput;
};
