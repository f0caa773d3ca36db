#include "IdTCPClient.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket descriptor that closes itself unless released.
class TSocketHandle {
public:
    explicit TSocketHandle(int descriptor) : FDescriptor(descriptor) {}
    ~TSocketHandle()
    {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
    }
    TSocketHandle(const TSocketHandle&) = delete;
    TSocketHandle& operator=(const TSocketHandle&) = delete;
    int Get() const { return FDescriptor; }
    int Release()
    {
        int descriptor = FDescriptor;
        FDescriptor = -1;
        return descriptor;
    }

private:
    int FDescriptor;
};

struct TAddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using TAddressList = std::unique_ptr<addrinfo, TAddressListFree>;

TAddressList Resolve(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (result == EAI_SYSTEM)
        throw EIdSocketError(errno);
    if (result != 0)
        throw EIdSocketError(result, ::gai_strerror(result));
    return TAddressList(found);
}

// Waits for a connect in progress; returns its outcome as an errno value.
int AwaitConnect(int socket, int timeout)
{
    pollfd wanted{socket, POLLOUT, 0};
    int ready = 0;
    do
        ready = ::poll(&wanted, 1, timeout);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return errno;
    if (ready == 0)
        return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return errno;
    return error;
}

// Connects the socket to the address; returns 0 or an errno value.
int Connect(int socket, const addrinfo& address, int timeout)
{
    const bool limited = timeout > 0;
    const int flags = ::fcntl(socket, F_GETFL);
    if (limited && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    int error = 0;
    if (::connect(socket, address.ai_addr, address.ai_addrlen) < 0) {
        error = errno;
        // An interrupted blocking connect goes on in the background.
        if (error == EINPROGRESS || error == EINTR)
            error = AwaitConnect(socket, limited ? timeout : -1);
    }
    if (error == 0 && limited && ::fcntl(socket, F_SETFL, flags) < 0)
        error = errno;
    return error;
}

} // namespace

TIdTCPClient::TIdTCPClient(TComponent* owner) : TIdTCPConnection(owner) {}

void TIdTCPClient::OpenConnection(int timeout)
{
    if (IsConnected())
        throw EIdAlreadyConnected();
    if (FPort < 1 || FPort > 65535)
        throw EIdInvalidPort(FPort);
    // Whatever an earlier connection left (unread bytes, a peer close) ends
    // here; the base close, since a descendant's would speak to the peer.
    TIdTCPConnection::CloseConnection();
    TAddressList addresses = Resolve(FHost, FPort);
    int error = ECONNREFUSED;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        TSocketHandle socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (socket.Get() < 0) {
            error = errno;
            continue;
        }
        error = Connect(socket.Get(), *address, timeout);
        if (error != 0)
            continue;
        // Commands and replies go in lockstep: no reason to hold back a line.
        int on = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        AttachSocket(socket.Release());
        if (OnConnected)
            OnConnected(*this);
        return;
    }
    throw EIdSocketError(error);
}
