/*
 * Tests the process-wide decoder and encoder registries and the base decoder and encoder classes,
 * using fakes registered once for the whole run. The TFakeInfo recognisers report each query
 * through global counters that the fixture zeroes before every test, so a test can check which
 * recognisers were asked and in what order. TFakeEncoder brackets the bytes it reads and throws on
 * the text "fail", so the file test can check that a failed encode still closes its file.
 * TWatchedStream flags its own destruction to show when a decoder's line source is freed.
 */
#include "IdMessageCoder.h"

#include "IdException.h"
#include "IdMessage.h"
#include "../support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The registries pass the message on to every recogniser, the library's own
// among them, so it is a real (empty) one.
TIdMessage& Message()
{
    static TIdMessage message;
    return message;
}

// Decodes nothing. SetUp writes the part fields that a real decoder would fill while reading a
// header, and From records which recogniser made the decoder.
class TFakeDecoder : public TIdMessageDecoder {
public:
    TFakeDecoder(TComponent* owner, std::string from) : TIdMessageDecoder(owner), From(std::move(from)) {}
    std::unique_ptr<TIdMessageDecoder> DecodeBodyTo(TStream&, bool& messageEnd) override
    {
        messageEnd = false;
        return nullptr;
    }
    void SetUp(TIdPartKind kind, std::string fileName, std::vector<std::string> values)
    {
        FPartKind = kind;
        FPartFileName = std::move(fileName);
        for (auto& value : values)
            FPartHeaderValues.Add(std::move(value));
    }
    std::string From;
};

// Knows the lines that begin with its prefix, and "both"; counts the asking.
class TFakeInfo : public TIdMessageDecoderInfo {
public:
    TFakeInfo(std::string prefix, int& asked) : FPrefix(std::move(prefix)), FAsked(asked) {}
    std::unique_ptr<TIdMessageDecoder> DetectPartStart(TIdMessage&, const std::string& line) override
    {
        // Counted before the match test, so a recogniser that declines a line still counts as
        // asked.
        ++FAsked;
        if (line.starts_with(FPrefix) || line == "both")
            return std::make_unique<TFakeDecoder>(nullptr, FPrefix);
        return nullptr;
    }

private:
    std::string FPrefix;
    // Held by reference to a global, so the counts outlive registration and the fixture can zero
    // them between tests.
    int& FAsked;
};

// Zeroed in each fixture SetUp, since the registered recognisers keep counting across tests.
int AlphaAsked = 0;
int BetaAsked = 0;

class TFakeEncoder : public TIdMessageEncoder {
public:
    using TIdMessageEncoder::TIdMessageEncoder;
    void EncodeInto(TStream& source, TStream& destination) override
    {
        // Reads the whole source and writes the bracketed bytes before any throw, so the "fail"
        // case still leaves "[fail]" in the output.
        std::string bytes(static_cast<size_t>(source.Size()), '\0');
        source.ReadExactly(bytes.data(), static_cast<int64_t>(bytes.size()));
        destination.WriteText("[" + bytes + "]");
        if (bytes == "fail")
            throw EIdException("encoding failed");
    }
};

class TFakeEncoderInfo : public TIdMessageEncoderInfo {
public:
    // FEncoderClass is the factory that EncoderClass() hands back. Mark tells apart infos
    // registered under names that differ only in case.
    explicit TFakeEncoderInfo(int mark) : Mark(mark) { FEncoderClass = &CreateMessageEncoder<TFakeEncoder>; }
    int Mark;
};

// Registered once for the whole program, as the registries are meant to be.
void RegisterFakes()
{
    // A function-local static runs the lambda on the first call only, so every fixture SetUp can
    // call this. ALPHA is registered before BETA, and the order test depends on that.
    static const bool registered = [] {
        TIdMessageDecoderList::AddDecoderInfo("ALPHA", std::make_unique<TFakeInfo>("alpha", AlphaAsked));
        TIdMessageDecoderList::AddDecoderInfo("BETA", std::make_unique<TFakeInfo>("beta", BetaAsked));
        TIdMessageEncoderList::AddEncoderInfo("TestCoder", std::make_unique<TFakeEncoderInfo>(1));
        TIdMessageEncoderList::AddEncoderInfo("Twice", std::make_unique<TFakeEncoderInfo>(2));
        TIdMessageEncoderList::AddEncoderInfo("twice", std::make_unique<TFakeEncoderInfo>(3));
        return true;
    }();
    (void)registered;
}

class MessageCoderRegistry : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterFakes();
        AlphaAsked = BetaAsked = 0;
    }
};

TEST_F(MessageCoderRegistry, ALineNoRecogniserKnowsAsksEachOnce)
{
    // A line that no recogniser knows is offered to each of them once, and the result is null.
    EXPECT_EQ(TIdMessageDecoderList::DetectPartStart(Message(), "plain body text"), nullptr);
    EXPECT_EQ(AlphaAsked, 1);
    EXPECT_EQ(BetaAsked, 1);
}

TEST_F(MessageCoderRegistry, TheFirstRegisteredThatKnowsTheLineWins)
{
    // ALPHA, registered first, takes "both", and BETA is then never asked.
    auto decoder = TIdMessageDecoderList::DetectPartStart(Message(), "both");
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(dynamic_cast<TFakeDecoder&>(*decoder).From, "alpha");
    EXPECT_EQ(BetaAsked, 0);
    decoder = TIdMessageDecoderList::DetectPartStart(Message(), "beta part");
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(dynamic_cast<TFakeDecoder&>(*decoder).From, "beta");
    // The second line goes to ALPHA first, which declines it, and then to BETA.
    EXPECT_EQ(AlphaAsked, 2);
    EXPECT_EQ(BetaAsked, 1);
}

TEST_F(MessageCoderRegistry, EncodersAreFoundByNameWhateverItsCase)
{
    // Lookup ignores case, so "testcoder" finds the info registered as TestCoder.
    auto& info = dynamic_cast<TFakeEncoderInfo&>(TIdMessageEncoderList::FindEncoderInfo("testcoder"));
    EXPECT_EQ(info.Mark, 1);
    // "Twice" was registered before "twice", and the lookup yields Mark 2, the earlier of the two.
    EXPECT_EQ(dynamic_cast<TFakeEncoderInfo&>(TIdMessageEncoderList::FindEncoderInfo("TWICE")).Mark, 2);
    try {
        TIdMessageEncoderList::FindEncoderInfo("nonesuch");
        ADD_FAILURE() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Message encoder not found: nonesuch");
    }
    // EncoderClass() returns the factory. Called with a null owner, it makes a free-standing
    // encoder with an empty file name and permission code 660.
    auto encoder = info.EncoderClass()(nullptr);
    ASSERT_NE(dynamic_cast<TFakeEncoder*>(encoder.get()), nullptr);
    EXPECT_EQ(encoder->Owner(), nullptr);
    EXPECT_EQ(encoder->Filename(), "");
    EXPECT_EQ(encoder->PermissionCode(), 660);
}

// Notes that it was freed.
class TWatchedStream : public TMemoryStream {
public:
    explicit TWatchedStream(bool& freed) : FFreed(freed) {}
    ~TWatchedStream() override { FFreed = true; }

private:
    bool& FFreed;
};

// A fresh decoder has no kind, file name, header values or line source, and ReadPartHeader on the
// base class leaves the kind unknown.
TEST(MessageDecoder, StartsEmptyAndLooksHeaderValuesUpWhateverTheCase)
{
    TFakeDecoder decoder(nullptr, "x");
    EXPECT_EQ(decoder.PartKind(), TIdPartKind::pkUnknown);
    EXPECT_EQ(decoder.PartFileName(), "");
    EXPECT_EQ(decoder.PartHeaderValues().Count(), 0);
    EXPECT_EQ(decoder.LineSource(), nullptr);
    decoder.ReadPartHeader();
    EXPECT_EQ(decoder.PartKind(), TIdPartKind::pkUnknown);
    decoder.SetUp(TIdPartKind::pkAttachment, "a.bin",
        {"content-type=text/plain; charset=x", "Content-Type=second", "Content-Disposition=attachment"});
    // Values matches names regardless of case and returns the first matching entry, so
    // "Content-Type=second" is never reached. A missing name gives an empty string.
    EXPECT_EQ(decoder.PartHeaderValues().Values("Content-Type"), "text/plain; charset=x");
    EXPECT_EQ(decoder.PartHeaderValues().Values("CONTENT-DISPOSITION"), "attachment");
    EXPECT_EQ(decoder.PartHeaderValues().Values("Content-Transfer-Encoding"), "");
    // pkAttachment holds the value 2 in its enumeration.
    EXPECT_EQ(static_cast<int>(decoder.PartKind()), 2);
}

TEST(MessageDecoder, ReadsLinesFromItsSourceAndFreesItWithItself)
{
    bool freed = false;
    {
        TFakeDecoder decoder(nullptr, "x");
        auto source = std::make_unique<TWatchedStream>(freed);
        // The last line has no CRLF but is still returned. The third read reports the end with
        // nullopt instead of throwing.
        source->SetData("one\r\ntwo");
        decoder.SetLineSource(std::move(source));
        EXPECT_EQ(decoder.ReadSourceLine(), "one");
        EXPECT_EQ(decoder.ReadSourceLine(), "two");
        EXPECT_EQ(decoder.ReadSourceLine(), std::nullopt); // the end, without an error
        // After SetLineSource the decoder owns the stream, so the stream is freed only when the
        // decoder leaves scope.
        EXPECT_FALSE(freed);
    }
    EXPECT_TRUE(freed);
    TFakeDecoder withoutSource(nullptr, "x");
    // Reading with no line source set throws.
    EXPECT_THROW(withoutSource.ReadSourceLine(), EIdException);
}

TEST(MessageDecoder, AnOwnerFreesADecoderStillAlive)
{
    bool freed = false;
    {
        TComponent owner;
        // Made with new and never deleted here. The owner component frees it, and with it its line
        // source, when the owner leaves scope.
        auto* decoder = new TFakeDecoder(&owner, "x");
        decoder->SetLineSource(std::make_unique<TWatchedStream>(freed));
        EXPECT_EQ(owner.ComponentCount(), 1);
    }
    EXPECT_TRUE(freed);
}

size_t OpenDescriptors()
{
    // Counts the entries in /proc/self/fd. The iterator's own descriptor is counted too, but
    // equally on each call, so two counts can be compared.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class MessageEncoderFile : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own folder and an empty data file. Fill then replaces the file's
        // bytes through a memory stream.
        FFolder = std::make_unique<TTestFolder>("kvcoder");
        FPath = (*FFolder / "data").string();
        WriteFile(FPath, "");
    }
    void TearDown() override { FFolder.reset(); }
    void Fill(const std::string& bytes)
    {
        TMemoryStream stream;
        stream.SetData(bytes);
        stream.SaveToFile(FPath);
    }
    std::unique_ptr<TTestFolder> FFolder;
    std::string FPath;
};

TEST_F(MessageEncoderFile, EncodesTheNamedFile)
{
    Fill("data");
    TFakeEncoder encoder;
    TMemoryStream out;
    encoder.EncodeNamedFile(FPath, out);
    EXPECT_EQ(out.Data(), "[data]");
    Fill("fail");
    // Taken before the failing encode, so any descriptor that the encode leaves open would show up
    // as a difference.
    const size_t open = OpenDescriptors();
    EXPECT_THROW(encoder.EncodeNamedFile(FPath, out), EIdException);
    EXPECT_EQ(OpenDescriptors(), open); // the file was closed all the same
    EXPECT_EQ(std::remove(FPath.c_str()), 0);
    // Once the file is removed, opening it fails with EFOpenError before anything is written, so
    // out holds only the two earlier writes.
    EXPECT_THROW(encoder.EncodeNamedFile(FPath, out), EFOpenError);
    EXPECT_EQ(out.Data(), "[data][fail]");
}

} // namespace
