#include "IdTCPClient.h"

#include <cerrno>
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

// The result of one lookup; the lookup's thread may outlive the caller's wait.
struct TLookup {
    int Result = EAI_SYSTEM;
    int Error = 0;
    addrinfo* Found = nullptr;
    ~TLookup()
    {
        if (Found)
            ::freeaddrinfo(Found);
    }
};

addrinfo Hints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | flags;
    return hints;
}

void LookUp(const std::string& host, const std::string& service, int flags, TLookup& lookup)
{
    const addrinfo hints = Hints(flags);
    lookup.Result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &lookup.Found);
    lookup.Error = errno;
}

// A dotted address is taken as it stands; a name is looked up on a thread of
// its own, since the system's resolver may block for seconds.
TAddressList Resolve(const std::string& host, int port, const TIdWaitHook& hook)
{
    const std::string service = std::to_string(port);
    auto lookup = std::make_shared<TLookup>();
    LookUp(host, service, AI_NUMERICHOST, *lookup);
    if (lookup->Result == EAI_NONAME) {
        lookup = std::make_shared<TLookup>();
        AwaitOffThread([host, service, lookup] { LookUp(host, service, 0, *lookup); }, hook);
    }
    if (lookup->Result == EAI_SYSTEM)
        throw EIdSocketError(lookup->Error);
    if (lookup->Result != 0)
        throw EIdSocketError(lookup->Result, ::gai_strerror(lookup->Result));
    TAddressList found(lookup->Found);
    lookup->Found = nullptr;
    return found;
}

// Connects the non-blocking socket to the address; returns 0 or an errno
// value. A timeout above 0 bounds the wait.
int Connect(int socket, const addrinfo& address, int timeout, const TIdWaitHook& hook)
{
    if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    if (!WaitForDescriptor(socket, POLLOUT, WaitDeadline(timeout), hook))
        return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return errno;
    return error;
}

} // namespace

TIdTCPClient::TIdTCPClient(TComponent* owner) : TIdTCPConnection(owner) {}

void TIdTCPClient::OpenConnection(int timeout)
{
    CheckNotBusy();
    if (IsConnected())
        throw EIdAlreadyConnected();
    if (FPort < 1 || FPort > 65535)
        throw EIdInvalidPort(FPort);
    // Whatever an earlier connection left (unread bytes, a peer close) ends
    // here; the base close, since a descendant's would speak to the peer.
    TIdTCPConnection::CloseConnection();
    TAddressList addresses = Resolve(FHost, FPort, SlicedWaitHook());
    int error = ECONNREFUSED;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        TSocketHandle socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol));
        if (socket.Get() < 0) {
            error = errno;
            continue;
        }
        error = Connect(socket.Get(), *address, timeout, SlicedWaitHook());
        if (error != 0)
            continue;
        // Commands and replies go in lockstep: no reason to hold back a line.
        int on = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        AttachSocket(socket.Release());
        if (OnConnected) {
            try {
                RunHandler(OnConnected, *this);
            } catch (...) {
                // A connection whose handler failed is not handed out half made.
                DropConnection();
                throw;
            }
        }
        return;
    }
    throw EIdSocketError(error);
}
