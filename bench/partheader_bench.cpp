// Reading a message whose one attachment has a part header of 1 to 10 MB (a
// Content-Type folded over many lines of parameters) by the message reader,
// from one end of a socket pair. The time per read must grow in proportion
// to the header's size: each doubling within 2.5 times, and under a second
// for 10 MB, since the reading runs on the window's thread.

#include "IdMessage.h"
#include "../tests/support/MessageReading.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::string MessageText(size_t headerBytes)
{
    std::string text = "From: a@example.com\r\nSubject: big part header\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                       "--b1\r\nContent-Type: application/octet-stream; name=\"big.bin\";\r\n";
    text.reserve(headerBytes + 1000);
    const std::string value(60, 'v');
    for (int i = 0; text.size() < headerBytes; ++i)
        text += "\tx-p" + std::to_string(i) + "=\"" + value + "\";\r\n";
    text += "\tx-end=1\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\nQUJD\r\n--b1--\r\n.\r\n";
    return text;
}

void ReadBigPartHeader(benchmark::State& state)
{
    const std::string text = MessageText(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        TIdMessage message;
        const std::vector<TReadPart> parts = ReadMessageText(message, text);
        state.PauseTiming();
        if (parts.size() != 1 || parts[0].Kind != TIdPartKind::pkAttachment || parts[0].FileName != "big.bin")
            state.SkipWithError("the attachment was not read");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["HeaderMB"] = static_cast<double>(state.range(0));
}

BENCHMARK(ReadBigPartHeader)
    ->ArgName("MB")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
