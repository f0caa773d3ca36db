/*
 * Implements the loopback socket helpers. UniqueFd's move assignment and Reset close the held
 * descriptor before taking another. The free functions create a TCP socket, then bind, listen or
 * connect it on 127.0.0.1. Each socket is wrapped in UniqueFd at once, so a thrown
 * std::system_error still closes it. Each error is built from errno and the name of the failing
 * call.
 */
#include "Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // The self-check stops a self-move from closing the descriptor it keeps. The exchange leaves
    // other at -1, so its destructor closes nothing.
    if (this != &other)
        Reset(std::exchange(other.FFd, -1));
    return *this;
}

void UniqueFd::Reset(int fd)
{
    // A negative value means empty, so Reset() with its -1 default only closes.
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
}

namespace {

sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Port and address go in network byte order, and port 0 lets bind choose a free port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

[[noreturn]] void RaiseSystemError(const char* what)
{
    // errno must be read before anything else changes it, so this runs straight after the failing
    // call.
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

UniqueFd ListenOnLoopback(uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen())
        RaiseSystemError("socket");
    int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = LoopbackAddress(port);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        RaiseSystemError("bind to 127.0.0.1");
    if (::listen(fd.Get(), 16) != 0)
        RaiseSystemError("listen");
    return fd;
}

UniqueFd BoundOnLoopback()
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen())
        RaiseSystemError("socket");
    // Bound but never listening, so a connect to this port is refused.
    sockaddr_in address = LoopbackAddress(0);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        RaiseSystemError("bind to 127.0.0.1");
    return fd;
}

uint16_t LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        RaiseSystemError("getsockname");
    // Reports the port bind picked, for example after binding port 0.
    return ntohs(address.sin_port);
}

UniqueFd ConnectToLoopback(uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen())
        RaiseSystemError("socket");
    sockaddr_in address = LoopbackAddress(port);
    int result;
    do {
        result = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        RaiseSystemError("connect to 127.0.0.1");
    return fd;
}

std::string ErrorText(int code)
{
    return std::generic_category().message(code);
}
