/*
 * Tests the stream line helpers: ReadStreamLine over memory streams that hand out whole or
 * one-byte reads, FindLineEnd on raw buffers, WriteStreamText and WriteStreamLine, and
 * TIdTCPStream over a loopback connection. AllLines drives ReadStreamLine until the position
 * reaches the size, so every case must consume each line end, including a final lone CR.
 */
#include "IdStream.h"
#include "IdTCPClient.h"
#include "IdTCPStream.h"

#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A memory stream that hands out at most one byte per read.
class TTricklingStream : public TMemoryStream {
public:
    // Capping every read at one byte splits each CR LF across two reads, so the line reader has to
    // carry a CR over to the next read to tell CR LF from a lone CR.
    int64_t ReadIntoBuffer(void* buffer, int64_t count) override
    {
        return TMemoryStream::ReadIntoBuffer(buffer, std::min<int64_t>(count, 1));
    }
    const char* ClassName() const override { return "TTricklingStream"; }
};

// The raising flag is true, but the loop condition stops before the end, so it only matters if a
// read stops short of the size.
std::vector<std::string> AllLines(TStream& stream, int maximum = -1)
{
    std::vector<std::string> lines;
    while (stream.Position() < stream.Size())
        lines.push_back(ReadStreamLine(stream, maximum, true));
    return lines;
}

struct LinesCase {
    const char* name;
    std::string text;
    // Negative means no limit; a longer line is cut into pieces of at most this many bytes, so 25
    // bytes with maximum 10 give 10, 10 and 5.
    int maximum;
    std::vector<std::string> lines;
};

class StreamLines : public testing::TestWithParam<LinesCase> {};

TEST_P(StreamLines, ReadStreamLineCutsAtEveryKindOfLineEnd)
{
    const LinesCase& param = GetParam();
    TMemoryStream whole;
    whole.SetData(param.text);
    EXPECT_EQ(AllLines(whole, param.maximum), param.lines);
    // Whatever the stream hands out per read, the lines are the same.
    TTricklingStream trickling;
    trickling.SetData(param.text);
    EXPECT_EQ(AllLines(trickling, param.maximum), param.lines);
}

// Cycling through a to z makes each cut piece distinct: Repeat(20).substr(10) is "klmnopqrst", not
// a second copy of the first ten bytes.
std::string Repeat(size_t count)
{
    std::string text(count, '\0');
    for (size_t i = 0; i < count; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Repeat(2047) puts the CR at offset 2047 and its LF at 2048, straddling a 2048-byte boundary; LF
// then CR counts as two ends, unlike CR LF.
INSTANTIATE_TEST_SUITE_P(Texts, StreamLines,
    testing::Values(LinesCase{"CrLf", "a\r\nb", -1, {"a", "b"}},
        LinesCase{"LfCrIsTwoEnds", "a\n\rb", -1, {"a", "", "b"}},
        LinesCase{"TwoCrs", "a\r\rb", -1, {"a", "", "b"}},
        LinesCase{"LoneLfAndCr", "a\nb\rc\r\n", -1, {"a", "b", "c"}},
        LinesCase{"EmptyLines", "\r\n\r\n\n", -1, {"", "", ""}},
        LinesCase{"NulAndHighBytes", std::string("x\0\xff\r\ny", 6), -1, {std::string("x\0\xff", 3), "y"}},
        LinesCase{"OverThreeChunks", Repeat(5000) + "\nnext", -1, {Repeat(5000), "next"}},
        LinesCase{"CrEndsAChunkLfBeginsTheNext", Repeat(2047) + "\r\nnext", -1, {Repeat(2047), "next"}},
        LinesCase{"CrEndsAChunkAnotherCrFollows", Repeat(2047) + "\r\rnext", -1, {Repeat(2047), "", "next"}},
        LinesCase{"CrLfEndsAChunkLfFollows", Repeat(2046) + "\r\n\nnext", -1, {Repeat(2046), "", "next"}},
        LinesCase{"CrIsTheLastByte", "a\r", -1, {"a"}},
        LinesCase{"MaximumCutsALongLine", Repeat(25) + "\r\nz", 10, {Repeat(10), Repeat(20).substr(10), Repeat(25).substr(20), "z"}},
        LinesCase{"MaximumExactlyMet", Repeat(10) + "\nz", 10, {Repeat(10), "z"}},
        LinesCase{"MaximumOverChunks", Repeat(4500) + "\n", 2100,
            {Repeat(2100), Repeat(4200).substr(2100), Repeat(4500).substr(4200)}}),
    [](const testing::TestParamInfo<LinesCase>& param) { return std::string(param.param.name); });

TEST(StreamLineEnd, PositionStandsBehindTheLineEnd)
{
    TMemoryStream stream;
    stream.SetData(Repeat(5000) + "\r\nrest");
    EXPECT_EQ(ReadStreamLine(stream), Repeat(5000));
    // 5000 text bytes plus CR and LF: the line end is consumed, "rest" is not.
    EXPECT_EQ(stream.Position(), 5002);
}

TEST(StreamLineEnd, TheEndGivesAnEmptyTextOrEIdEndOfStream)
{
    TMemoryStream empty;
    // Without raising, the end gives an empty text and leaves the position at 0.
    EXPECT_EQ(ReadStreamLine(empty, -1, false), "");
    EXPECT_EQ(empty.Position(), 0);
    try {
        ReadStreamLine(empty, -1, true);
        ADD_FAILURE() << "no exception";
    } catch (const EIdEndOfStream& e) {
        EXPECT_EQ(e.Message(), "End of stream: TMemoryStream at 0");
    }
    TMemoryStream read;
    read.SetData("line\n");
    EXPECT_EQ(ReadStreamLine(read), "line");
    // The two-argument default does not raise at the end.
    EXPECT_EQ(ReadStreamLine(read), "");
    EXPECT_THROW(ReadStreamLine(read, -1, true), EIdEndOfStream);
}

// Says it holds more than it can give.
class TShortStream : public TMemoryStream {
public:
    // Every seek to the end answers 100, so the stream claims more than its three bytes, and the
    // line reader runs out of data.
    int64_t MovePosition(int64_t offset, TSeekOrigin origin) override
    {
        if (origin == TSeekOrigin::soEnd)
            return 100;
        return TMemoryStream::MovePosition(offset, origin);
    }
};

TEST(StreamLineEnd, AStreamThatFallsShortRaisesTheReadError)
{
    TShortStream stream;
    stream.SetData("abc");
    stream.SetPosition(0);
    EXPECT_THROW(ReadStreamLine(stream), EReadError);
}

struct FindCase {
    std::string bytes;
    int result;
    int count;
    bool found;
};

TEST(StreamLineEnd, FindLineEndTable)
{
    const std::vector<FindCase> cases = {
        {"abc", 3, 3, false},
        {"ab\ncd", 2, 3, true},
        {"ab\r\ncd", 2, 4, true},
        {"ab\rcd", 2, 3, true},
        {"ab\n\rcd", 2, 3, true},
        {"ab\r", 2, 3, true},
        {"\n", 0, 1, true},
        {"", 0, 0, false},
    };
    for (const FindCase& c : cases) {
        int count = static_cast<int>(c.bytes.size());
        bool found = false;
        // The result is the offset of the line end; count comes back as the bytes up to and
        // including it (two for CR LF, one for LF CR), or the whole length with found false.
        EXPECT_EQ(FindLineEnd(c.bytes.data(), count, found), c.result) << c.bytes;
        EXPECT_EQ(count, c.count) << c.bytes;
        EXPECT_EQ(found, c.found) << c.bytes;
    }
}

// Counts the writes it is given.
class TCountingStream : public TMemoryStream {
public:
    int64_t WriteFromBuffer(const void* buffer, int64_t count) override
    {
        ++Writes;
        return TMemoryStream::WriteFromBuffer(buffer, count);
    }
    int Writes = 0;
};

TEST(StreamText, WritesTextsAndLines)
{
    TCountingStream stream;
    WriteStreamText(stream, "");
    // An empty text makes no write call at all.
    EXPECT_EQ(stream.Writes, 0);
    WriteStreamLine(stream, "");
    EXPECT_EQ(stream.Data(), "\r\n");
    WriteStreamText(stream, "ab");
    WriteStreamLine(stream, std::string("c\0d", 3));
    EXPECT_EQ(stream.Data(), std::string("\r\nabc\0d\r\n", 9));
}

TEST(TCPStream, LinesAndBytesComeFromTheConnection)
{
    test::LoopbackPeer peer([&](test::PeerSocket& socket) {
        socket.Send("first\r\n" + std::string(70000, 'b') + "0123second\n" + std::string(20000, 'x') + "\n");
        EXPECT_EQ(socket.ReceiveLine(), "more");
        socket.Send("last"); // and the peer closes: an incomplete line
    });
    auto client = test::ConnectTo(peer.Port());
    auto stream = std::make_unique<TIdTCPStream>(*client);
    EXPECT_EQ(&stream->SourceConnection(), client.get());
    EXPECT_STREQ(stream->ClassName(), "TIdTCPStream");
    EXPECT_EQ(ReadStreamLine(*stream, -1, true), "first");
    std::string bytes(70004, '\0');
    // The read returns all 70004 bytes, taking them from the same connection that ReadStreamLine
    // reads from.
    EXPECT_EQ(stream->ReadIntoBuffer(bytes.data(), 70004), 70004);
    EXPECT_EQ(bytes, std::string(70000, 'b') + "0123");
    EXPECT_EQ(ReadStreamLine(*stream), "second");
    // The connection's own maximum and failures apply.
    EXPECT_THROW(ReadStreamLine(*stream), EIdReadLnMaxLineLengthExceeded);
    EXPECT_EQ(ReadStreamLine(*stream, 30000), std::string(20000, 'x'));
    for (auto origin : {TSeekOrigin::soBeginning, TSeekOrigin::soCurrent, TSeekOrigin::soEnd})
        EXPECT_EQ(stream->MovePosition(0, origin), -1);
    WriteStreamLine(*stream, "more");
    // After "more", the peer sends "last" without a line end and closes; either raising flag
    // raises EIdConnClosedGracefully.
    EXPECT_THROW(ReadStreamLine(*stream, -1, true), EIdConnClosedGracefully);
    EXPECT_THROW(ReadStreamLine(*stream, -1, false), EIdConnClosedGracefully);
    client->CloseConnection();
    EXPECT_THROW(stream->WriteFromBuffer("x", 1), EIdNotConnected);
    // Joining waits for the peer thread, so its own expectations finish before the test ends.
    peer.Join();
}

} // namespace
