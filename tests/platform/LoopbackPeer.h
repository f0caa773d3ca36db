// A peer for connection tests: listens on 127.0.0.1 at an ephemeral port and
// serves the connections it accepts, one after the other, on a thread of its
// own, each with the same script. Join (or the destructor) waits for the
// thread and hands on the first failure of a script. ConnectTo gives the
// client connected to it.
#pragma once

#include "IdTCPClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace test {

// Everything waits at most this long, so that a broken test fails instead of
// hanging.
constexpr int PeerPatienceMs = 20000;

inline void WaitFor(int fd, short events)
{
    pollfd wanted{fd, events, 0};
    int ready = 0;
    do
        ready = ::poll(&wanted, 1, PeerPatienceMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        throw std::runtime_error("peer: nothing happened in time");
}

// The peer's end of one accepted connection.
class PeerSocket {
public:
    explicit PeerSocket(int fd) : FFd(fd) {}
    ~PeerSocket() { Close(); }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    int Fd() const { return FFd; }

    void Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            WaitFor(FFd, POLLOUT);
            ssize_t sent = ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error(std::string("peer: send: ") + std::strerror(errno));
            }
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    // Sends in pieces of the given size, each its own segment.
    void SendInPieces(std::string_view bytes, size_t piece)
    {
        int on = 1;
        ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        while (!bytes.empty()) {
            size_t n = std::min(piece, bytes.size());
            Send(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }

    // The next line the client sent, without CR LF; throws at the end.
    std::string ReceiveLine()
    {
        for (;;) {
            size_t end = FPending.find("\r\n");
            if (end != std::string::npos) {
                std::string line = FPending.substr(0, end);
                FPending.erase(0, end + 2);
                return line;
            }
            if (!ReceiveMore())
                throw std::runtime_error("peer: client closed before a line");
        }
    }

    // Everything until the client closes its sending side.
    std::string ReceiveAll()
    {
        while (ReceiveMore()) {
        }
        std::string all = std::move(FPending);
        FPending.clear();
        return all;
    }

    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    bool ReceiveMore()
    {
        char buffer[65536];
        WaitFor(FFd, POLLIN);
        ssize_t got = ::recv(FFd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            return true;
        if (got < 0)
            throw std::runtime_error(std::string("peer: recv: ") + std::strerror(errno));
        FPending.append(buffer, static_cast<size_t>(got));
        return got > 0;
    }

    int FFd;
    std::string FPending;
};

class LoopbackPeer {
public:
    using Script = std::function<void(PeerSocket&)>;

    explicit LoopbackPeer(Script script, int connections = 1) : FScript(std::move(script))
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FListener < 0)
            throw std::runtime_error("peer: socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0
            || ::listen(FListener, 8) < 0
            || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
            ::close(FListener);
            throw std::runtime_error("peer: cannot listen");
        }
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this, connections] {
            try {
                for (int i = 0; i < connections; ++i) {
                    WaitFor(FListener, POLLIN);
                    PeerSocket socket(::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC));
                    if (socket.Fd() < 0)
                        throw std::runtime_error("peer: accept");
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
        ::close(FListener);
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
    int FListener = -1;
    int FPort = 0;
    std::thread FThread;
    std::exception_ptr FFailure;
};

// A client connected to the peer at port, the connect left to the system's
// own time limit.
inline std::unique_ptr<TIdTCPClient> ConnectTo(int port)
{
    auto client = std::make_unique<TIdTCPClient>();
    client->SetHost("127.0.0.1");
    client->SetPort(port);
    client->OpenConnection(-1);
    return client;
}

// A port on 127.0.0.1 where nothing listens: held by a bound socket that
// does not listen, so that a connect is refused and no other program takes
// the port while the test runs.
class TRefusingPort {
public:
    TRefusingPort()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(FFd);
            throw std::runtime_error("cannot bind a port: " + reason);
        }
        FPort = ntohs(address.sin_port);
    }
    ~TRefusingPort() { ::close(FFd); }
    TRefusingPort(const TRefusingPort&) = delete;
    TRefusingPort& operator=(const TRefusingPort&) = delete;

    int Port() const { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
};

} // namespace test
