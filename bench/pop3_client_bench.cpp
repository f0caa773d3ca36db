// Our POP3 client in the two POP3 benchmarks that bench/pop3_bench.sh runs:
//
//   pop3_client_bench listing HOST PORT USER PASSWORD
//       login, STAT, then for every message TOP n 0 read into a TIdMessage
//       (header lines applied) and LIST n, then QUIT: the mail checker's listing
//   pop3_client_bench retr HOST PORT USER PASSWORD N
//       login, RETR N read whole into a TIdMessage (attachments into their
//       data files), QUIT
//
// A last argument "--hook" sets a wait hook that does nothing, so that the
// cost of the sliced waits shows beside the runs without one.
//
// Prints "seconds=S messages=M cpu=C peak_kb=P": the time from the connect to
// the QUIT (listing) or of the RETR alone (retr), the processor time of the
// process over the same span, which a loaded machine disturbs less, and the
// program's own peak resident memory.
#include "IdMessage.h"
#include "IdPOP3.h"
#include "PeakMemory.h"
#include "ProcessorTime.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Run(int argc, char** argv)
{
    const bool hook = argc > 1 && std::string(argv[argc - 1]) == "--hook";
    if (hook)
        --argc;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "listing" && argc == 6) || (mode == "retr" && argc == 7))) {
        std::fprintf(stderr, "usage: %s listing HOST PORT USER PASSWORD | retr HOST PORT USER PASSWORD N [--hook]\n",
            argv[0]);
        return 2;
    }
    TIdPOP3 client;
    client.SetHost(argv[2]);
    client.SetPort(StrToInt(argv[3]));
    client.SetUsername(argv[4]);
    client.SetPassword(argv[5]);
    if (hook)
        client.SetWaitHook([] {});

    const auto start = std::chrono::steady_clock::now();
    const double processorStart = ProcessorSeconds();
    client.OpenConnection(-1);
    int messages = 0;
    double seconds = 0;
    double processor = 0;
    if (mode == "listing") {
        messages = client.FetchMessageCount();
        int64_t total = 0;
        for (int n = 1; n <= messages; ++n) {
            TIdMessage message;
            client.FetchHeaderOnly(n, message);
            total += client.FetchMessageSize(n);
        }
        client.CloseConnection();
        seconds = SecondsSince(start);
        processor = ProcessorSeconds() - processorStart;
        if (total <= 0)
            throw Exception("the listing found no bytes");
    } else {
        TIdMessage message;
        const auto retrStart = std::chrono::steady_clock::now();
        const double retrProcessorStart = ProcessorSeconds();
        if (!client.FetchWholeMessage(StrToInt(argv[6]), message))
            throw Exception("the server refused RETR");
        seconds = SecondsSince(retrStart);
        processor = ProcessorSeconds() - retrProcessorStart;
        messages = 1;
        client.CloseConnection();
    }
    std::printf("seconds=%.6f messages=%d cpu=%.6f peak_kb=%ld\n", seconds, messages, processor, OwnPeakKilobytes());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pop3_client_bench: %s\n", e.what());
        return 1;
    }
}
