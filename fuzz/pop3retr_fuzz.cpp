// Arbitrary bytes as a POP3 server's answer to TOP or RETR: the client reads
// them from a socket, then the server's end closes. The first byte chooses the
// command (TOP, RETR, or RETR of a message that is not decoded).
#include "IdMessage.h"
#include "IdPOP3.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A client on one end of a socket pair.
class TPairedPOP3 : public TIdPOP3 {
public:
    using TIdPOP3::AttachSocket;
};

// Writes all bytes; the receive buffer is large enough that nothing blocks.
void WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            std::abort();
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    const int room = 4 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    WriteAll(fds[1], data + 1, size - 1);
    ::shutdown(fds[1], SHUT_WR);

    TPairedPOP3 client;
    client.AttachSocket(fds[0]);
    TIdMessage message;
    message.SetNoDecode(data[0] % 3 == 2);
    try {
        if (data[0] % 3 == 0)
            client.FetchHeaderOnly(1, message);
        else
            client.FetchWholeMessage(1, message);
    } catch (const Exception&) {
        // The client's, the connection's and the decoders' documented failures.
    }
    // The server's end has closed: no QUIT exchange to run.
    client.DropConnection();
    ::close(fds[1]);
    return 0;
}
