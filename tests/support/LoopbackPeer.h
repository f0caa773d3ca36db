// A peer for connection tests: listens on 127.0.0.1 at an ephemeral port and
// serves the connections it accepts, one after the other, on a thread of its
// own, each with the same script. Join (or the destructor) waits for the
// thread and hands on the first failure of a script. ConnectTo connects a
// client to it.
//
// Each step of a script (a send, a line, everything until the close, the
// next connection) is bounded by PeerPatience as a whole: a client that sends
// or takes nothing, or sends without end, fails the script in seconds, and
// the connection is then closed, so that the client under test sees the end
// instead of hanging.
#pragma once

#include "IdTCPClient.h"
#include "Socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace test {

constexpr std::chrono::milliseconds PeerPatience{10000};

using PeerDeadline = std::chrono::steady_clock::time_point;

inline PeerDeadline PeerDeadlineFromNow()
{
    return std::chrono::steady_clock::now() + PeerPatience;
}

// Waits until the descriptor is ready for the events; raises when the
// deadline passes first.
inline void WaitFor(int fd, short events, PeerDeadline deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("peer: nothing happened within " + std::to_string(PeerPatience.count()) + " ms");
        pollfd wanted{fd, events, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error("peer: poll: " + ErrorText(errno));
    }
}

// The peer's end of one accepted connection.
class PeerSocket {
public:
    explicit PeerSocket(UniqueFd fd) : FFd(std::move(fd)) {}

    int Fd() const { return FFd.Get(); }

    void Send(std::string_view bytes) { Send(bytes, PeerDeadlineFromNow()); }

    // Sends in pieces of the given size, each its own segment.
    void SendInPieces(std::string_view bytes, size_t piece)
    {
        int on = 1;
        ::setsockopt(Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const PeerDeadline deadline = PeerDeadlineFromNow();
        while (!bytes.empty()) {
            const size_t n = std::min(piece, bytes.size());
            Send(bytes.substr(0, n), deadline);
            bytes.remove_prefix(n);
        }
    }

    // The next line the client sent, without CR LF; throws at the end.
    std::string ReceiveLine()
    {
        const PeerDeadline deadline = PeerDeadlineFromNow();
        for (;;) {
            const size_t end = FPending.find("\r\n");
            if (end != std::string::npos) {
                std::string line = FPending.substr(0, end);
                FPending.erase(0, end + 2);
                return line;
            }
            if (!ReceiveMore(deadline))
                throw std::runtime_error("peer: client closed before a line");
        }
    }

    // Everything until the client closes its sending side.
    std::string ReceiveAll()
    {
        const PeerDeadline deadline = PeerDeadlineFromNow();
        while (ReceiveMore(deadline)) {
        }
        return std::exchange(FPending, {});
    }

    void Close() { FFd.Reset(); }

private:
    void Send(std::string_view bytes, PeerDeadline deadline)
    {
        while (!bytes.empty()) {
            WaitFor(Fd(), POLLOUT, deadline);
            const ssize_t sent = ::send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error("peer: send: " + ErrorText(errno));
            }
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    bool ReceiveMore(PeerDeadline deadline)
    {
        char buffer[65536];
        WaitFor(Fd(), POLLIN, deadline);
        const ssize_t got = ::recv(Fd(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            return true;
        if (got < 0)
            throw std::runtime_error("peer: recv: " + ErrorText(errno));
        FPending.append(buffer, static_cast<size_t>(got));
        return got > 0;
    }

    UniqueFd FFd;
    std::string FPending;
};

class LoopbackPeer {
public:
    using Script = std::function<void(PeerSocket&)>;

    explicit LoopbackPeer(Script script, int connections = 1)
        : FScript(std::move(script)), FListener(ListenOnLoopback()), FPort(LocalPort(FListener.Get()))
    {
        FThread = std::thread([this, connections] {
            try {
                for (int i = 0; i < connections; ++i) {
                    WaitFor(FListener.Get(), POLLIN, PeerDeadlineFromNow());
                    PeerSocket socket(UniqueFd(::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
                    if (socket.Fd() < 0)
                        throw std::runtime_error("peer: accept: " + ErrorText(errno));
                    FScript(socket);
                }
            } catch (...) {
                FFailure = std::current_exception();
            }
        });
    }

    ~LoopbackPeer()
    {
        if (FThread.joinable())
            FThread.join();
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return FPort; }

    void Join()
    {
        if (FThread.joinable())
            FThread.join();
        if (FFailure)
            std::rethrow_exception(std::exchange(FFailure, nullptr));
    }

private:
    Script FScript;
    UniqueFd FListener;
    int FPort = 0;
    std::thread FThread;
    std::exception_ptr FFailure;
};

// Connects a client of any kind to the peer at port, the connect left to the
// system's own time limit.
inline void ConnectTo(TIdTCPClient& client, int port)
{
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.OpenConnection(-1);
}

// A plain client connected to the peer at port.
inline std::unique_ptr<TIdTCPClient> ConnectTo(int port)
{
    auto client = std::make_unique<TIdTCPClient>();
    ConnectTo(*client, port);
    return client;
}

} // namespace test
