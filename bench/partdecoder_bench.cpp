// Reading a message with one 50 MB base64 attachment by the message reader,
// from one end of a socket pair, through the MIME part decoder, into the
// attachment's data file, in MB/s of message text. Counters: ProcessPeakMB, the peak resident memory of the
// process while reading (the message text of MessageMB included), and
// ReadingPeakMB, how far that peak rose above what the process held before
// the first read.

#include "IdCoderMIME.h"
#include "IdMessage.h"
#include "PeakMemory.h"
#include "../tests/support/MessageReading.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t AttachmentSize = 50 << 20;

std::string MessageText()
{
    std::mt19937_64 generator(50);
    std::string attachment(AttachmentSize, '\0');
    for (size_t i = 0; i < attachment.size(); i += 8) {
        const std::uint64_t word = generator();
        for (size_t j = 0; j < 8; ++j)
            attachment[i + j] = static_cast<char>(word >> (8 * j));
    }
    TMemoryStream source;
    source.SetData(std::move(attachment));
    TIdEncoderMIME encoder;
    std::string text = "From: a@example.com\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                       "--b1\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n";
    text.reserve(AttachmentSize / 57 * 78 + 1000);
    while (source.Position() < source.Size())
        text.append(encoder.EncodeFromStream(source, 57)).append("\r\n");
    text += "--b1--\r\n.\r\n";
    return text;
}

void Base64AttachmentIntoDataFile(benchmark::State& state)
{
    const std::string text = MessageText();
    ResetOwnPeak();
    const long before = OwnResidentKilobytes();
    for (auto _ : state) {
        TIdMessage message;
        {
            TPairedSender sender(text, TDelivery::Whole);
            TPairedMessageClient client(sender.ReaderEnd());
            std::string last;
            client.ReadMessageHeader(message, "", last);
            client.ReadMessageBody(message, ".");
        }
        state.PauseTiming();
        if (message.PartList().ItemCount() != 1
            || dynamic_cast<TIdAttachment*>(&message.PartList().PartAt(0)) == nullptr)
            state.SkipWithError("the attachment was not read");
        state.ResumeTiming();
    }
    const long peak = OwnPeakKilobytes();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ProcessPeakMB"] = static_cast<double>(peak) / 1024;
    state.counters["ReadingPeakMB"] = static_cast<double>(peak - before) / 1024;
    state.counters["MessageMB"] = static_cast<double>(text.size()) / (1 << 20);
}

BENCHMARK(Base64AttachmentIntoDataFile)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

BENCHMARK_MAIN();
