/*
 * Line-level client over a loopback socket: received bytes collect in FInput, and ReadLine,
 * ReadMultiline and ReadToEnd cut their results from its front, so bytes past one reply stay for
 * the next call. Each read fixes one deadline from FTimeout at its start and hands it to every
 * Receive, so the whole call is bounded, not each wait. Sends are bounded by the socket's
 * SO_SNDTIMEO, set in the constructor.
 */
#include "LoopbackClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <stdexcept>

LoopbackClient::LoopbackClient(uint16_t port, std::chrono::milliseconds timeout)
    : FSocket(ConnectToLoopback(port)), FTimeout(timeout)
{
    timeval limit{};
    // The time-out is split into seconds and microseconds: 10500 ms gives 10 s and 500000 µs.
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    ::setsockopt(FSocket.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void LoopbackClient::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed connection an error instead of a SIGPIPE; a partial send is
        // continued with the rest.
        const ssize_t n = ::send(FSocket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("sending failed: " + ErrorText(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void LoopbackClient::SendLine(std::string_view text)
{
    std::string line(text);
    line += "\r\n";
    Send(line);
}

std::string LoopbackClient::ReadLine()
{
    const TDeadline deadline = Deadline();
    std::size_t end;
    while ((end = FInput.find('\n')) == std::string::npos)
        if (!Receive(deadline))
            throw std::runtime_error("the server closed the connection before a line end");
    // A CR before the LF is dropped, so CR LF and lone LF both end a line; end > 0 keeps an empty
    // first line from reading before the start.
    std::string line = FInput.substr(0, end > 0 && FInput[end - 1] == '\r' ? end - 1 : end);
    FInput.erase(0, end + 1);
    return line;
}

std::string LoopbackClient::ReadMultiline()
{
    // The block ends with the line "."; that may also be its only line.
    const TDeadline deadline = Deadline();
    std::size_t scanned = 0;
    std::size_t end;
    for (;;) {
        // The status line is already taken, so a block that is only "." begins FInput itself.
        if (FInput.compare(0, 3, ".\r\n") == 0) {
            end = 3;
            break;
        }
        const std::size_t found = FInput.find("\r\n.\r\n", scanned);
        if (found != std::string::npos) {
            end = found + 5;
            break;
        }
        // A terminator split over chunks can start in the last four bytes, so the next search
        // starts there; under four bytes it starts over.
        scanned = FInput.size() < 4 ? 0 : FInput.size() - 4;
        if (!Receive(deadline))
            throw std::runtime_error("the server closed the connection inside a multi-line response");
    }
    std::string block = FInput.substr(0, end);
    FInput.erase(0, end);
    return block;
}

std::string LoopbackClient::Command(std::string_view line)
{
    SendLine(line);
    return ReadLine();
}

std::string LoopbackClient::ReadToEnd()
{
    const TDeadline deadline = Deadline();
    while (Receive(deadline)) {
    }
    return std::exchange(FInput, {});
}

bool LoopbackClient::Receive(TDeadline deadline)
{
    char chunk[65536];
    for (;;) {
        // Rounding up lets a sub-millisecond remainder still poll; a remainder of zero or less
        // skips poll and counts as a time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wanted{FSocket.Get(), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&wanted, 1, static_cast<int>(left.count())) : 0;
        if (ready == 0)
            throw std::runtime_error("no data from the server within the time-out");
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("waiting failed: " + ErrorText(errno));
        }
        // MSG_DONTWAIT turns a wake-up without data into EAGAIN and another poll, so recv never
        // blocks past the deadline.
        const ssize_t n = ::recv(FSocket.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            FInput.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        // An orderly close and a reset both count as the server's end.
        if (n == 0 || errno == ECONNRESET)
            return false;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw std::runtime_error("receiving failed: " + ErrorText(errno));
    }
}
