// The floor of the POP3 benchmarks: a lockstep client over a plain socket
// that sends the commands of the mailbox listing (or one RETR) and only
// skips the replies, so its time is what the server itself costs.
//
//   pop3_bare_loop listing HOST PORT USER PASSWORD
//       USER, PASS, STAT, then TOP n 0 and LIST n for every message, QUIT
//   pop3_bare_loop retr HOST PORT USER PASSWORD N
//       USER, PASS, RETR N read to its end, QUIT
//
// Prints "seconds=S messages=M bytes=B peak_kb=P": the time from the connect
// to the end of QUIT (listing) or from sending RETR to the end of its
// response (retr), the bytes of the multi-line responses, and the program's
// own peak resident memory.
#include "../PeakMemory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

class BareConnection {
public:
    BareConnection(const char* host, int port) : FBuffer(1 << 18)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FSocket < 0)
            Fail("socket");
        int on = 1;
        ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, host, &address.sin_addr) != 1)
            throw std::runtime_error(std::string("not a dotted IPv4 address: ") + host);
        if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            Fail("connect");
    }
    ~BareConnection() { ::close(FSocket); }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    void Send(const std::string& line)
    {
        const std::string bytes = line + "\r\n";
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR)
                Fail("send");
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    }

    // The status line; anything but "+OK" ends the run.
    std::string_view Status()
    {
        for (;;) {
            const char* begin = FBuffer.data() + FStart;
            const auto* end = static_cast<const char*>(std::memchr(begin, '\n', FEnd - FStart));
            if (end != nullptr) {
                const std::string_view line(begin, static_cast<std::size_t>(end - begin));
                FStart += line.size() + 1;
                if (line.substr(0, 3) != "+OK")
                    throw std::runtime_error("server refused: " + std::string(line));
                return line;
            }
            Fill();
        }
    }

    // Skips a multi-line response up to and including its line "."; the bytes skipped.
    std::size_t SkipMultiline()
    {
        std::size_t skipped = 0;
        if (Available() < 3)
            FillAtLeast(3);
        if (std::memcmp(FBuffer.data() + FStart, ".\r\n", 3) == 0) {
            FStart += 3;
            return 3;
        }
        for (;;) {
            const void* found = ::memmem(FBuffer.data() + FStart, Available(), "\r\n.\r\n", 5);
            if (found != nullptr) {
                const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - (FBuffer.data() + FStart)) + 5;
                FStart += length;
                return skipped + length;
            }
            // Keep the last four bytes: the terminator may straddle two reads.
            if (Available() > 4) {
                skipped += Available() - 4;
                FStart = FEnd - 4;
            }
            Fill();
        }
    }

private:
    std::size_t Available() const { return FEnd - FStart; }

    void FillAtLeast(std::size_t count)
    {
        while (Available() < count)
            Fill();
    }

    void Fill()
    {
        if (FStart > 0) {
            std::memmove(FBuffer.data(), FBuffer.data() + FStart, Available());
            FEnd -= FStart;
            FStart = 0;
        }
        if (FEnd == FBuffer.size())
            FBuffer.resize(FBuffer.size() * 2);
        ssize_t n;
        do {
            n = ::recv(FSocket, FBuffer.data() + FEnd, FBuffer.size() - FEnd, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            Fail("recv");
        if (n == 0)
            throw std::runtime_error("the server closed the connection");
        FEnd += static_cast<std::size_t>(n);
    }

    [[noreturn]] static void Fail(const char* what)
    {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }

    int FSocket = -1;
    std::vector<char> FBuffer;
    std::size_t FStart = 0;
    std::size_t FEnd = 0;
};

void LogIn(BareConnection& connection, const std::string& user, const std::string& password)
{
    connection.Status();
    connection.Send("USER " + user);
    connection.Status();
    connection.Send("PASS " + password);
    connection.Status();
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Run(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "listing" && argc == 6) || (mode == "retr" && argc == 7))) {
        std::fprintf(stderr, "usage: %s listing HOST PORT USER PASSWORD | retr HOST PORT USER PASSWORD N\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[3]);
    const auto start = std::chrono::steady_clock::now();
    BareConnection connection(argv[2], port);
    LogIn(connection, argv[4], argv[5]);
    long messages = 0;
    std::size_t bytes = 0;
    double seconds = 0;
    if (mode == "listing") {
        connection.Send("STAT");
        messages = std::strtol(connection.Status().substr(4).data(), nullptr, 10);
        for (long n = 1; n <= messages; ++n) {
            connection.Send("TOP " + std::to_string(n) + " 0");
            connection.Status();
            bytes += connection.SkipMultiline();
            connection.Send("LIST " + std::to_string(n));
            connection.Status();
        }
        connection.Send("QUIT");
        connection.Status();
        seconds = SecondsSince(start);
    } else {
        const auto retrStart = std::chrono::steady_clock::now();
        connection.Send(std::string("RETR ") + argv[6]);
        connection.Status();
        bytes = connection.SkipMultiline();
        seconds = SecondsSince(retrStart);
        messages = 1;
        connection.Send("QUIT");
        connection.Status();
    }
    std::printf("seconds=%.6f messages=%ld bytes=%zu peak_kb=%ld\n", seconds, messages, bytes, OwnPeakKilobytes());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pop3_bare_loop: %s\n", e.what());
        return 1;
    }
}
