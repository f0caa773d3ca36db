// Decoding speed of the transfer encodings on a 20 MB attachment, one line
// per call as the part decoders make them, in MB/s of encoded input.
// With KV_BENCH_BASE64_FILE set, the base64 text is also written to that
// file, so that other decoders can be timed on the same input.

#include "Classes.h"
#include "IdCoderMIME.h"
#include "IdCoderQuotedPrintable.h"
#include "IdCoderUUE.h"
#include "IdCoderXXE.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t AttachmentSize = 20 << 20;

std::string RandomAttachment()
{
    std::mt19937_64 generator(20);
    std::string bytes(AttachmentSize, '\0');
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = generator();
        for (size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

// Readable text with some accented letters (Windows-1250) and signs that
// quoted-printable escapes, in lines of varying length.
std::string RandomLetterText()
{
    std::mt19937 generator(21);
    static constexpr std::string_view Plain = "abcdefghijklmnopqrstuvwxyz eeaoi,.ABCDEF0123";
    static constexpr std::string_view Escaped = "\xE1\xE8\xEC\xED\xF8\x9A\xFD\x9E=";
    std::string text;
    text.reserve(AttachmentSize + 200);
    while (text.size() < AttachmentSize) {
        const size_t length = 20 + generator() % 120;
        for (size_t i = 0; i < length; ++i) {
            const auto pick = static_cast<std::uint32_t>(generator());
            text += pick % 25 == 0 ? Escaped[pick / 25 % Escaped.size()] : Plain[pick / 25 % Plain.size()];
        }
        text += "\r\n";
    }
    return text;
}

// An encoded text and its lines as the decoder gets them.
struct TEncoded {
    std::string text;
    std::vector<std::string_view> lines;
    int64_t inputBytes = 0;
};

TEncoded EncodeInLines(TIdEncoder& encoder, const std::string& bytes, int lineBytes)
{
    TMemoryStream source;
    source.SetData(bytes);
    TEncoded encoded;
    std::vector<size_t> lengths;
    while (source.Position() < source.Size()) {
        std::string line = encoder.EncodeFromStream(source, lineBytes);
        lengths.push_back(line.size());
        encoded.text += line;
        encoded.text += "\r\n";
    }
    size_t start = 0;
    for (size_t length : lengths) {
        encoded.lines.emplace_back(encoded.text.data() + start, length);
        encoded.inputBytes += static_cast<int64_t>(length);
        start += length + 2;
    }
    return encoded;
}

// The MIME part decoder hands each quoted-printable line over with its CR LF.
TEncoded EncodeQuotedPrintable(const std::string& text)
{
    TIdEncoderQuotedPrintable encoder;
    TEncoded encoded;
    // The text ends with a line break; an encoded text that ends in a soft
    // break gets the line end its last line is sent with.
    encoded.text = encoder.EncodeTextBytes(text);
    if (!encoded.text.ends_with("\r\n"))
        encoded.text += "\r\n";
    size_t start = 0;
    while (start < encoded.text.size()) {
        const size_t end = encoded.text.find("\r\n", start) + 2;
        encoded.lines.emplace_back(encoded.text.data() + start, end - start);
        encoded.inputBytes += static_cast<int64_t>(end - start);
        start = end;
    }
    return encoded;
}

const std::string& Attachment()
{
    static const std::string bytes = RandomAttachment();
    return bytes;
}

const TEncoded& Base64Lines()
{
    static const TEncoded encoded = [] {
        TIdEncoderMIME encoder;
        TEncoded result = EncodeInLines(encoder, Attachment(), 57);
        if (const char* path = std::getenv("KV_BENCH_BASE64_FILE")) {
            TMemoryStream file;
            file.SetData(result.text);
            file.SaveToFile(path);
        }
        return result;
    }();
    return encoded;
}

const TEncoded& UUELines()
{
    static const TEncoded encoded = [] {
        TIdEncoderUUE encoder;
        return EncodeInLines(encoder, Attachment(), 45);
    }();
    return encoded;
}

const TEncoded& XXELines()
{
    static const TEncoded encoded = [] {
        TIdEncoderXXE encoder;
        return EncodeInLines(encoder, Attachment(), 45);
    }();
    return encoded;
}

const std::string& LetterText()
{
    static const std::string text = RandomLetterText();
    return text;
}

const TEncoded& QuotedPrintableLines()
{
    static const TEncoded encoded = EncodeQuotedPrintable(LetterText());
    return encoded;
}

// With state.range(0) = 1 each part is decoded into a new memory stream, as
// the part decoders do, growth of the stream included; with 0 one stream is
// emptied and used again, which leaves the decoder's own cost.
void DecodeIntoMemory(benchmark::State& state, TIdDecoder& decoder, const TEncoded& encoded, size_t expectedSize)
{
    const bool freshStream = state.range(0) != 0;
    TMemoryStream reused;
    for (auto _ : state) {
        TMemoryStream fresh;
        TMemoryStream& destination = freshStream ? fresh : reused;
        destination.SetSize(0);
        for (std::string_view line : encoded.lines)
            decoder.DecodeTextTo(line, destination);
        if (static_cast<size_t>(destination.Size()) != expectedSize)
            state.SkipWithError("decoded size differs");
        benchmark::DoNotOptimize(destination.Data().data());
    }
    state.SetBytesProcessed(state.iterations() * encoded.inputBytes);
}

void BM_Base64LinesToMemory(benchmark::State& state)
{
    TIdDecoderMIME decoder;
    DecodeIntoMemory(state, decoder, Base64Lines(), AttachmentSize);
}

void BM_Base64LinesToFile(benchmark::State& state)
{
    TIdDecoderMIME decoder;
    const TEncoded& encoded = Base64Lines();
    char path[] = "/tmp/decoders_bench_XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    TFileStream destination(descriptor, path);
    for (auto _ : state) {
        destination.SetPosition(0);
        for (std::string_view line : encoded.lines)
            decoder.DecodeTextTo(line, destination);
        destination.Flush();
    }
    unlink(path);
    state.SetBytesProcessed(state.iterations() * encoded.inputBytes);
}

void BM_QuotedPrintableLinesToMemory(benchmark::State& state)
{
    TIdDecoderQuotedPrintable decoder;
    DecodeIntoMemory(state, decoder, QuotedPrintableLines(), LetterText().size());
}

void BM_UUELinesToMemory(benchmark::State& state)
{
    TIdDecoderUUE decoder;
    DecodeIntoMemory(state, decoder, UUELines(), AttachmentSize);
}

void BM_XXELinesToMemory(benchmark::State& state)
{
    TIdDecoderXXE decoder;
    DecodeIntoMemory(state, decoder, XXELines(), AttachmentSize);
}

} // namespace

BENCHMARK(BM_Base64LinesToMemory)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64LinesToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintableLinesToMemory)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UUELinesToMemory)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XXELinesToMemory)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
