// A plain client for tests of the servers themselves: raw lines over a
// loopback socket, no protocol logic. Each call is bounded by the time-out as
// a whole, so that a server that trickles or sends without end fails it too.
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
    using TDeadline = std::chrono::steady_clock::time_point;
    TDeadline Deadline() const { return std::chrono::steady_clock::now() + FTimeout; }
    // Appends what arrives next; false when the server closed.
    bool Receive(TDeadline deadline);

    UniqueFd FSocket;
    std::chrono::milliseconds FTimeout;
    std::string FInput;
};
