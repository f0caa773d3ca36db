// Writing a message with one large attachment (base64, MIME) to a loopback
// sink that only counts what arrives. Reports the wire bytes per second and
// how far the program's peak resident memory rose above its resident memory
// before a write, the largest rise of any write of the run (the first write
// makes the buffers that later ones reuse), beside the two figures it is
// taken from: it must not grow with the attachment.
#include "IdEMailAddress.h"
#include "IdMessage.h"
#include "IdMessageClient.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The write with the largest rise of the peak over the resident memory
// before it, over every run of the benchmark with that attachment size.
struct TLargestRise {
    long BeforeKilobytes = 0;
    long PeakKilobytes = 0;
    long Rise() const { return PeakKilobytes - BeforeKilobytes; }
};
std::map<int64_t, std::optional<TLargestRise>> LargestRises;

std::string MakeAttachment(size_t bytes)
{
    char pattern[] = "/tmp/kv-writer-bench-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        std::abort();
    std::vector<char> block(1 << 20);
    uint32_t state = 12345;
    for (char& c : block) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    for (size_t written = 0; written < bytes;) {
        const size_t n = std::min(block.size(), bytes - written);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            std::abort();
        written += n;
    }
    ::close(fd);
    return pattern;
}

int Listen(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(listener, 4) < 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        std::abort();
    port = ntohs(address.sin_port);
    return listener;
}

// Accepts one connection and counts its bytes until the writer closes it.
std::thread Sink(int listener, int64_t& received)
{
    return std::thread([listener, &received] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<char> buffer(1 << 20);
        received = 0;
        for (;;) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                break;
            received += got;
        }
        ::close(fd);
    });
}

void BM_WriteMessageWithAttachment(benchmark::State& state)
{
    const auto attachmentBytes = static_cast<size_t>(state.range(0)) << 20;
    const std::string path = MakeAttachment(attachmentBytes);
    int port = 0;
    const int listener = Listen(port);

    TIdMessage message;
    message.From().SetAddress("bench@example.cz");
    message.SetSubject("Large attachment");
    message.Body().Add("The file is attached.");
    message.PartList().Add<TIdAttachment>(path);

    std::optional<TLargestRise>& largest = LargestRises[state.range(0)];
    int64_t wireBytes = 0;
    for (auto _ : state) {
        int64_t received = 0;
        std::thread sink = Sink(listener, received);
        TIdMessageClient client;
        client.SetHost("127.0.0.1");
        client.SetPort(port);
        client.OpenConnection(-1);
        ResetOwnPeak();
        const long before = OwnResidentKilobytes();
        client.WriteMessage(message, false);
        const TLargestRise written{before, OwnPeakKilobytes()};
        if (!largest || written.Rise() > largest->Rise())
            largest = written;
        client.CloseConnection();
        sink.join();
        wireBytes += received;
    }
    state.SetBytesProcessed(wireBytes);
    state.counters["attachment_MB"] = static_cast<double>(attachmentBytes >> 20);
    state.counters["rss_before_MB"] = static_cast<double>(largest->BeforeKilobytes) / 1024;
    state.counters["peak_rss_MB"] = static_cast<double>(largest->PeakKilobytes) / 1024;
    state.counters["rss_growth_MB"] = static_cast<double>(largest->Rise()) / 1024;
    ::close(listener);
    ::unlink(path.c_str());
}

BENCHMARK(BM_WriteMessageWithAttachment)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
