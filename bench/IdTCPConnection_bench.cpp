// Reading a 50 MB multi-line response over loopback: the connection's line
// read (directly, and through a TIdTCPStream as the part decoders do) against
// a plain socket reader that only looks for the end of the response.
//
// Without arguments the response comes from a server thread of this program,
// which sends from memory (the reader's own speed). With the arguments
// "HOST PORT USER PASSWORD NUMBER" it is the RETR of that message from a real
// POP3 server, where the server's speed sets the pace.
#include "IdStream.h"
#include "IdTCPClient.h"
#include "IdTCPStream.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::string MakeResponse(size_t bytes)
{
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string response;
    response.reserve(bytes + 100);
    size_t i = 0;
    while (response.size() < bytes) {
        for (int j = 0; j < 76; ++j)
            response += alphabet[(i++ * 7) % 64];
        response += "\r\n";
    }
    response += ".\r\n";
    return response;
}

// Serves the response once to the next connection on the listener.
std::thread Serve(int listener, const std::string& response)
{
    return std::thread([listener, &response] {
        int fd = ::accept(listener, nullptr, nullptr);
        size_t sent = 0;
        while (sent < response.size()) {
            ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        ::close(fd);
    });
}

// For the real server: the commands before the response, sent in lockstep.
struct TLogin {
    std::string User;
    std::string Password;
    std::string Number;
};
const TLogin* Login = nullptr;

void SkipLine(int fd)
{
    char byte = 0;
    while (::recv(fd, &byte, 1, 0) == 1 && byte != '\n') {
    }
}

void PlainCommand(int fd, const std::string& line)
{
    std::string bytes = line + "\r\n";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    SkipLine(fd);
}

size_t PlainReader(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (Login) {
        SkipLine(fd);
        PlainCommand(fd, "USER " + Login->User);
        PlainCommand(fd, "PASS " + Login->Password);
        PlainCommand(fd, "RETR " + Login->Number);
    }
    static char buffer[65536];
    char tail[5] = {};
    size_t total = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
        // The last five bytes seen so far.
        if (n >= 5) {
            std::memcpy(tail, buffer + n - 5, 5);
        } else {
            std::memmove(tail, tail + n, static_cast<size_t>(5 - n));
            std::memcpy(tail + 5 - n, buffer, static_cast<size_t>(n));
        }
        if (std::memcmp(tail, "\r\n.\r\n", 5) == 0)
            break;
    }
    if (Login)
        PlainCommand(fd, "QUIT");
    ::close(fd);
    return total;
}

size_t LineReader(int port, bool throughStream)
{
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.OpenConnection(-1);
    if (Login) {
        client.ReceiveLine();
        client.SendCommand("USER " + Login->User, -1);
        client.SendCommand("PASS " + Login->Password, -1);
        client.SendCommand("RETR " + Login->Number, -1);
    }
    size_t total = 0;
    client.OnWork = [&](TComponent&, TWorkMode, int64_t count) { total = static_cast<size_t>(count); };
    client.BeginProgress(TWorkMode::wmRead, 0);
    TIdTCPStream stream(client);
    for (;;) {
        std::string line = throughStream ? ReadStreamLine(stream) : client.ReceiveLine();
        if (line == ".")
            break;
    }
    client.EndProgress(TWorkMode::wmRead);
    if (Login)
        client.SendLine("QUIT");
    client.CloseConnection();
    return total;
}

// The best rate of seven runs, in MB/s of response; listener -1: a real server.
double Best(int listener, int port, const std::string& response, const std::function<size_t(int)>& read)
{
    double best = 0;
    size_t first = 0;
    for (int run = 0; run < 7; ++run) {
        std::thread server = listener >= 0 ? Serve(listener, response) : std::thread();
        auto start = std::chrono::steady_clock::now();
        size_t bytes = read(port);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (server.joinable())
            server.join();
        if (run == 0)
            first = bytes;
        if ((listener >= 0 && bytes != response.size()) || bytes != first)
            std::fprintf(stderr, "read %zu bytes, not %zu\n", bytes, listener >= 0 ? response.size() : first);
        best = std::max(best, static_cast<double>(bytes) / seconds / 1e6);
    }
    return best;
}

void Report(const char* title, double plain, double lines, double stream)
{
    std::printf("%s, best of 7:\n", title);
    std::printf("  plain socket reader      %8.0f MB/s\n", plain);
    std::printf("  ReceiveLine              %8.0f MB/s  (%.0f%%)\n", lines, 100 * lines / plain);
    std::printf("  ReadStreamLine on stream %8.0f MB/s  (%.0f%%)\n", stream, 100 * stream / plain);
}

} // namespace

int main(int argc, char** argv)
{
    const auto lines = [](int p) { return LineReader(p, false); };
    const auto stream = [](int p) { return LineReader(p, true); };
    if (argc == 6) {
        // The plain reader connects to 127.0.0.1 only, as every test here.
        const TLogin login{argv[3], argv[4], argv[5]};
        Login = &login;
        const int port = std::stoi(argv[2]);
        const double plain = Best(-1, port, {}, PlainReader);
        Report("RETR from the POP3 server", plain, Best(-1, port, {}, lines), Best(-1, port, {}, stream));
        return 0;
    }
    const std::string response = MakeResponse(50u << 20);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    const double plain = Best(listener, port, response, PlainReader);
    Report("50 MB response from memory over loopback", plain, Best(listener, port, response, lines),
        Best(listener, port, response, stream));
    ::close(listener);
    return 0;
}
