/*
 * Checks the TCP client against a loopback peer that sends or reads fixed bytes on its own thread:
 * line reads with their terminators, length bounds and pieces of any size, exact byte counts,
 * closing, time-outs, connecting, capture of lines up to a delimiter, progress reports, and the
 * parsing and checking of protocol replies. Most tests start the peer, connect with ConnectTo,
 * read or send, then Join the peer so that its own checks finish before the test does.
 */
#include "IdTCPClient.h"
#include "LoopbackPeer.h"
#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using test::ConnectTo;
using test::LoopbackPeer;
using test::PeerSocket;

// A text of count bytes that holds every byte value, line ends included.
std::string Binary(size_t count)
{
    std::string bytes(count, '\0');
    // i times 131, an odd number, runs through all 256 values in every 256 steps, and i / 256
    // shifts each run: i = 1 gives 131, i = 256 gives 1.
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return bytes;
}

TEST(TCPConnectionLines, LineEndsAndBytesPassAsTheyCame)
{
    const std::string sent = std::string("plain\r\nlf only\n\r\n\ncr\rinside\r\ntwo crs\r\r\n")
        + "trailing blanks  \r\n" + std::string("bin\0ary\xff\x80", 8) + "\r\n";
    // LF or CR LF ends a line and only one CR before the LF is dropped: "two crs\r\r\n" keeps one
    // CR, a CR alone stays inside its line, and blanks, NUL and high bytes pass unchanged.
    const std::vector<std::string> expected = {
        "plain", "lf only", "", "", "cr\rinside", "two crs\r", "trailing blanks  ", std::string("bin\0ary\xff\x80", 8)};
    LoopbackPeer peer([&](PeerSocket& socket) { socket.Send(sent); });
    auto client = ConnectTo(peer.Port());
    for (const std::string& line : expected)
        EXPECT_EQ(client->ReceiveLine(), line);
    // Every line was read, so the peer's close makes the next read raise.
    EXPECT_THROW(client->ReceiveLine(), EIdConnClosedGracefully);
    peer.Join();
}

TEST(TCPConnectionLines, OtherTerminators)
{
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send("a\r\nb||c\r\n"); });
    auto client = ConnectTo(peer.Port());
    // Only the terminator LF drops a CR before it.
    EXPECT_EQ(client->ReceiveLine("\r"), "a");
    EXPECT_EQ(client->ReceiveLine("||"), "\nb");
    // An empty terminator reads like the default LF, dropping the CR before it.
    EXPECT_EQ(client->ReceiveLine(""), "c");
    peer.Join();
}

TEST(TCPConnectionLines, TheASCIIFilterClearsTheEighthBit)
{
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send("\xe9t\xe9\r\n"); });
    TIdTCPClient client;
    EXPECT_FALSE(client.ASCIIFilter());
    client.SetASCIIFilter(true);
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.OpenConnection(-1);
    // The filter clears bit 7 of each byte: 0xE9 becomes 0x69, an i.
    EXPECT_EQ(client.ReceiveLine(), "iti");
    peer.Join();
}

struct PieceCase {
    size_t piece;
    size_t lines;
};

class TCPConnectionPieces : public testing::TestWithParam<PieceCase> {};

// Lines of every length up to the maximum, arriving in pieces of any size,
// come out whole: a line may span reads and the input buffer's edges.
TEST_P(TCPConnectionPieces, LinesSpanningReadsComeOutWhole)
{
    const PieceCase param = GetParam();
    std::vector<std::string> lines;
    std::string sent;
    for (size_t i = 0; i < param.lines; ++i) {
        // 7919 spreads lengths over 0 to 5999; in every fifty lines, the seventh and the eighth
        // take the two longest lengths allowed.
        size_t length = (i * 7919) % 6000;
        if (i % 50 == 7)
            length = 16383; // the longest line that CR LF may end
        if (i % 50 == 8)
            length = 16384; // the longest line that LF alone may end
        std::string line(length, '\0');
        for (size_t j = 0; j < length; ++j)
            line[j] = static_cast<char>('!' + (i + j) % 90);
        // Every third nonempty line has a CR in its middle, which must come out unchanged.
        if (length > 0 && i % 3 == 0)
            line[length / 2] = '\r';
        sent += line;
        // Even lines end in LF and odd ones in CR LF, but a 16384-byte line always ends in LF, as
        // the CR would put it over the maximum.
        sent += (i % 2 == 0 || length == 16384) ? "\n" : "\r\n";
        lines.push_back(std::move(line));
    }
    LoopbackPeer peer([&](PeerSocket& socket) { socket.SendInPieces(sent, param.piece); });
    auto client = ConnectTo(peer.Port());
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(client->ReceiveLine(), lines[i]) << "line " << i;
    EXPECT_THROW(client->ReceiveLine(), EIdConnClosedGracefully);
    peer.Join();
}

// Pieces of 1 byte send each byte alone, so only 12 lines; 997 cuts lines at shifting places; 1 <<
// 22 is more than 400 lines ever send, at most about 2.7 MB, so everything goes in one piece.
INSTANTIATE_TEST_SUITE_P(Pieces, TCPConnectionPieces,
    testing::Values(PieceCase{1, 12}, PieceCase{997, 200}, PieceCase{65536, 400}, PieceCase{1 << 22, 400}),
    [](const testing::TestParamInfo<PieceCase>& param) {
        return "Pieces" + std::to_string(param.param.piece) + "_Lines" + std::to_string(param.param.lines);
    });

struct LongLineCase {
    const char* name;
    std::string sent;
    bool tooLong;
};

class TCPConnectionMaxLine : public testing::TestWithParam<LongLineCase> {};

TEST_P(TCPConnectionMaxLine, LongerThanTheMaximumRaisesAndLeavesTheBytes)
{
    const LongLineCase& param = GetParam();
    LoopbackPeer peer([&](PeerSocket& socket) {
        socket.Send(param.sent);
        // Stay until the client is done, so that only the length can stop it.
        EXPECT_EQ(socket.ReceiveLine(), "done");
    });
    auto client = ConnectTo(peer.Port());
    // The x's before the first CR or LF, which is the whole text when there is no line end.
    const std::string xs = param.sent.substr(0, param.sent.find_first_of("\r\n"));
    if (param.tooLong) {
        try {
            client->ReceiveLine();
            ADD_FAILURE() << "no exception";
        } catch (const EIdReadLnMaxLineLengthExceeded& e) {
            EXPECT_EQ(e.Message(), "Max line length exceeded.");
        }
        // Too long a line raises but leaves the connection open.
        EXPECT_TRUE(client->IsConnected());
        // NoLineEndYet ends in an x and never completes a line, so only the cases ending in LF are
        // read again.
        if (param.sent.back() == '\n') {
            // Nothing was consumed: with room enough the same line comes whole.
            client->SetMaxLineLength(30000);
            EXPECT_EQ(client->ReceiveLine(), xs);
        }
    } else {
        EXPECT_EQ(client->ReceiveLine(), xs);
    }
    client->SendLine("done");
    peer.Join();
}

// The maximum counts the CR before the LF: 16384 bytes then LF pass, 16383 then CR LF pass, but
// 16384 then CR LF make 16385 and are too long.
INSTANTIATE_TEST_SUITE_P(Lengths, TCPConnectionMaxLine,
    testing::Values(LongLineCase{"MaximumWithLf", std::string(16384, 'x') + "\n", false},
        LongLineCase{"MaximumLessOneWithCrLf", std::string(16383, 'x') + "\r\n", false},
        LongLineCase{"MaximumWithCrLf", std::string(16384, 'x') + "\r\n", true},
        LongLineCase{"OverMaximum", std::string(16385, 'x') + "\n", true},
        LongLineCase{"NoLineEndYet", std::string(20000, 'x'), true}),
    [](const testing::TestParamInfo<LongLineCase>& param) { return std::string(param.param.name); });

TEST(TCPConnectionLines, MaximumOfTheCallAndSplitting)
{
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send("123456\r\nabcdefghijklmnopqrstuvwxy\r\nend\r\n"); });
    auto client = ConnectTo(peer.Port());
    // A maximum of 5 is below the 6 digits; 7 is enough for the 6 digits and their CR, since the
    // CR counts toward the maximum.
    EXPECT_THROW(client->ReceiveLine("\n", -1, 5), EIdReadLnMaxLineLengthExceeded);
    EXPECT_EQ(client->ReceiveLine("\n", -1, 7), "123456");
    client->SetMaxLineLength(10);
    client->SetMaxLineAction(TIdMaxLineAction::maSplit);
    // With maSplit and a maximum of 10, the 25 letters come out as 10, 10 and 5, and nothing
    // raises.
    EXPECT_EQ(client->ReceiveLine(), "abcdefghij");
    EXPECT_EQ(client->ReceiveLine(), "klmnopqrst");
    EXPECT_EQ(client->ReceiveLine(), "uvwxy");
    EXPECT_EQ(client->ReceiveLine(), "end");
    peer.Join();
}

struct BoundedLineCase {
    const char* name;
    std::string sent;
    size_t maxLength;
    // What each read gives; nullopt for a line dropped as too long.
    std::vector<std::optional<std::string>> lines;
};

void PrintTo(const BoundedLineCase& row, std::ostream* out)
{
    *out << row.name;
}

class TCPConnectionBoundedLine : public testing::TestWithParam<BoundedLineCase> {};

// A line over the bound is consumed to its end without being kept, so that
// the next read starts at the next line.
TEST_P(TCPConnectionBoundedLine, ALongerLineIsDroppedAndTheNextOneRead)
{
    const BoundedLineCase& param = GetParam();
    LoopbackPeer peer([&](PeerSocket& socket) { socket.Send(param.sent); });
    auto client = ConnectTo(peer.Port());
    // ReceiveLineWithin gives nullopt for a line over the bound, then goes on with the line after
    // it.
    for (const std::optional<std::string>& line : param.lines)
        EXPECT_EQ(client->ReceiveLineWithin(param.maxLength), line);
    EXPECT_THROW(client->ReceiveLineWithin(param.maxLength), EIdConnClosedGracefully);
    peer.Join();
}

// 3 << 20 is 3145728 bytes, far over ReceiveLine's default maximum of 16384.
const std::string kThreeMegabytes(3 << 20, 'x');

// Unlike ReceiveLine's maximum, this bound counts the line alone: "abcd" then CR LF passes a bound
// of 4. A bound of 0 still lets empty lines through, and a bound of 3 << 20 takes a line far
// beyond ReceiveLine's default.
INSTANTIATE_TEST_SUITE_P(Lengths, TCPConnectionBoundedLine,
    testing::Values(BoundedLineCase{"AtTheMaximumWithCrLf", "abcd\r\n", 4, {"abcd"}},
        BoundedLineCase{"AtTheMaximumWithLf", "abcd\n", 4, {"abcd"}},
        BoundedLineCase{"OneOverWithCrLf", "abcde\r\nnext\r\n", 4, {std::nullopt, "next"}},
        BoundedLineCase{"OneOverWithLf", "abcde\nnext\n", 4, {std::nullopt, "next"}},
        BoundedLineCase{"EmptyLineWithinNothing", "\r\n\n", 0, {"", ""}},
        BoundedLineCase{"InnerCrStays", "a\rb\r\n", 3, {"a\rb"}},
        BoundedLineCase{"ManyReadsOfOneLine", kThreeMegabytes + "\r\nnext\r\n", 16, {std::nullopt, "next"}},
        BoundedLineCase{"LongLineWithinTheMaximum", kThreeMegabytes + "\r\n", 3 << 20, {kThreeMegabytes}}),
    [](const testing::TestParamInfo<BoundedLineCase>& param) { return std::string(param.param.name); });

TEST(TCPConnectionLines, ADroppedLineCutOffByThePeerRaises)
{
    // 100000 bytes with no line end, then the peer closes.
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send(std::string(100000, 'x')); });
    auto client = ConnectTo(peer.Port());
    // The dropped line never ends, so the close raises and the client counts itself disconnected.
    EXPECT_THROW(client->ReceiveLineWithin(10), EIdConnClosedGracefully);
    EXPECT_FALSE(client->IsConnected());
    peer.Join();
}

TEST(TCPConnectionClose, PeerClosingMidLineEndsTheReadsAndTheSends)
{
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send("a\r\nb\npartial"); });
    auto client = ConnectTo(peer.Port());
    peer.Join();
    EXPECT_TRUE(client->IsConnected()); // nothing read yet: no way to know
    EXPECT_EQ(client->ReceiveLine(), "a");
    EXPECT_EQ(client->ReceiveLine(), "b");
    try {
        client->ReceiveLine();
        ADD_FAILURE() << "no exception";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
    EXPECT_FALSE(client->IsConnected());
    // Once the close is seen, reads and sends keep raising the graceful close until
    // CloseConnection; after that they raise Not Connected.
    EXPECT_THROW(client->ReceiveLine(), EIdConnClosedGracefully);
    EXPECT_THROW(client->SendLine("QUIT"), EIdConnClosedGracefully);
    client->CloseConnection();
    try {
        client->SendLine("QUIT");
        ADD_FAILURE() << "no exception";
    } catch (const EIdNotConnected& e) {
        EXPECT_EQ(e.Message(), "Not Connected");
    }
    EXPECT_THROW(client->ReceiveLine(), EIdNotConnected);
}

TEST(TCPConnectionClose, CloseShutsDownFiresOnceAndNeverRaises)
{
    std::string received;
    LoopbackPeer peer([&](PeerSocket& socket) { received = socket.ReceiveAll(); });
    auto client = ConnectTo(peer.Port());
    int disconnected = 0;
    client->OnDisconnected = [&](TComponent& sender) {
        EXPECT_EQ(&sender, client.get());
        ++disconnected;
    };
    client->SendLine("QUIT");
    client->CloseConnection();
    peer.Join(); // the peer saw the end of the stream
    EXPECT_EQ(received, "QUIT\r\n");
    EXPECT_FALSE(client->IsConnected());
    // A second close neither raises nor fires OnDisconnected again, and closing a client never
    // opened fires nothing either.
    EXPECT_NO_THROW(client->CloseConnection());
    EXPECT_EQ(disconnected, 1);

    TIdTCPClient neverOpened;
    neverOpened.OnDisconnected = [&](TComponent&) { ++disconnected; };
    EXPECT_NO_THROW(neverOpened.CloseConnection());
    EXPECT_EQ(disconnected, 1);
}

TEST(TCPConnectionTimeout, ReadTimeoutRaisesAndTheConnectionGoesOn)
{
    LoopbackPeer peer([](PeerSocket& socket) {
        socket.Send("abc");
        EXPECT_EQ(socket.ReceiveLine(), "go");
        socket.Send("de\r\n");
        EXPECT_EQ(socket.ReceiveLine(), "again");
        socket.Send("late\r\n");
    });
    auto client = ConnectTo(peer.Port());
    EXPECT_EQ(client->ReadTimeout(), 0);
    client->SetReadTimeout(50);
    // Only "abc" has come, with no line end, so this read waits out the time-out and raises; a
    // 5-byte read of the 3 bytes does too.
    try {
        client->ReceiveLine();
        ADD_FAILURE() << "no exception";
    } catch (const EIdReadTimeout& e) {
        EXPECT_EQ(e.Message(), "Read Timeout");
    }
    char bytes[5];
    EXPECT_THROW(client->ReceiveBytes(bytes, 5), EIdReadTimeout);
    EXPECT_TRUE(client->IsConnected());
    client->SendLine("go");
    EXPECT_EQ(client->ReceiveLine(), "abcde"); // nothing was lost to the time-outs
    client->SetReadTimeout(0);
    // With the connection's time-out back at 0, the call's own time-out of 30 still ends this
    // read, as the peer sends nothing until "again".
    EXPECT_THROW(client->ReceiveLine("\n", 30), EIdReadTimeout);
    client->SendLine("again");
    EXPECT_EQ(client->ReceiveLine(), "late");
    peer.Join();
}

TEST(TCPConnectionConnect, RefusedConnectGivesTheSystemsErrorAndText)
{
    TIdTCPClient client;
    bool connected = false;
    client.OnConnected = [&](TComponent&) { connected = true; };
    client.SetHost("127.0.0.1");
    // refusing stays open until the test ends, so its port stays bound while the connect is tried.
    const UniqueFd refusing = BoundOnLoopback();
    client.SetPort(LocalPort(refusing.Get()));
    try {
        client.OpenConnection(-1);
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError, ECONNREFUSED);
        // The message is "Socket Error # ", the number, CR LF and the system's text for that
        // number.
        EXPECT_EQ(e.Message(), "Socket Error # " + std::to_string(ECONNREFUSED) + "\r\n" + std::strerror(ECONNREFUSED));
    }
    EXPECT_FALSE(client.IsConnected());
    // A failed connect fires no OnConnected and leaves the client unconnected, so a send raises
    // Not Connected.
    EXPECT_FALSE(connected);
    EXPECT_THROW(client.SendLine("x"), EIdNotConnected);
}

class TCPConnectionBadPort : public testing::TestWithParam<int> {};

TEST_P(TCPConnectionBadPort, IsRefusedBeforeAnythingHappens)
{
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(GetParam());
    try {
        client.OpenConnection(-1);
        ADD_FAILURE() << "no exception";
    } catch (const EIdInvalidPort& e) {
        EXPECT_NE(e.Message().find(std::to_string(GetParam())), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("1 and 65535"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(client.IsConnected());
}

// Only 1 to 65535 are ports; each value here lies outside, from 0 and -1 out to the int extremes.
INSTANTIATE_TEST_SUITE_P(Ports, TCPConnectionBadPort, testing::Values(0, -1, 65536, 65646, 70000, INT_MIN, INT_MAX),
    NameByNumber("Port"));

TEST(TCPConnectionConnect, NameIsResolvedAndOnConnectedFires)
{
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send("+OK hello\r\n"); });
    TIdTCPClient client;
    int connected = 0;
    client.OnConnected = [&](TComponent&) { ++connected; };
    client.SetHost("localhost");
    client.SetPort(peer.Port());
    client.OpenConnection(-1);
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.ReceiveLine(), "+OK hello");
    // A second open while connected raises, keeps the connection and fires OnConnected no more.
    try {
        client.OpenConnection(-1);
        ADD_FAILURE() << "no exception";
    } catch (const EIdAlreadyConnected& e) {
        EXPECT_EQ(e.Message(), "Already connected.");
    }
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(connected, 1);
    peer.Join();
}

TEST(TCPConnectionConnect, ConnectTimeoutLimitsAConnectThatHangs)
{
    // A listener that accepts nothing and has a full queue lets further
    // connects hang.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the address lets the system pick a free port, which getsockname then reads back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of 0 gives the shortest queue, so a few connects fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<std::unique_ptr<TIdTCPClient>> fillers;
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(ntohs(address.sin_port));
    bool timedOut = false;
    // The first connects fill the queue; one of the next must time out.
    for (int i = 0; i < 4 && !timedOut; ++i) {
        auto filler = std::make_unique<TIdTCPClient>();
        filler->SetHost("127.0.0.1");
        filler->SetPort(client.Port());
        try {
            // 200 limits how long this connect may hang before it raises with ETIMEDOUT.
            filler->OpenConnection(200);
            fillers.push_back(std::move(filler));
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError, ETIMEDOUT);
            EXPECT_FALSE(filler->IsConnected());
            timedOut = true;
        }
    }
    EXPECT_TRUE(timedOut);
    ::close(listener);
}

TEST(TCPConnectionConnect, ANewConnectionDropsWhatTheLastOneLeft)
{
    int connection = 0;
    // The count of 3 and the counter let one peer serve three connections in turn, each with its
    // own bytes.
    LoopbackPeer peer(
        [&](PeerSocket& socket) {
            ++connection;
            if (connection == 1) {
                socket.Send("first\r\n+OK left over\r\n");
                // The first connection stays open, reading, until the client closes it.
                socket.ReceiveAll();
            } else if (connection == 2) {
                socket.Send("second\r\nleft by a peer that closed\r\npartial");
            } else {
                socket.Send("third\r\n");
            }
        },
        3);
    auto client = ConnectTo(peer.Port());
    int disconnected = 0;
    client->OnDisconnected = [&](TComponent&) { ++disconnected; };
    EXPECT_EQ(client->ReceiveLine(), "first");
    client->CloseConnection();
    // The "+OK left over" line of the first connection is gone: the new one starts at "second".
    client->OpenConnection(-1);
    EXPECT_EQ(client->ReceiveLine(), "second");
    EXPECT_EQ(client->ReceiveLine(), "left by a peer that closed");
    EXPECT_THROW(client->ReceiveLine(), EIdConnClosedGracefully);
    // Reopened without a close in between: the old end is forgotten too.
    client->OpenConnection(-1);
    // Each reopen closed the connection before it, so OnDisconnected has fired once for each, and
    // "partial" is gone with the second.
    EXPECT_EQ(disconnected, 2);
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(client->ReceiveLine(), "third");
    peer.Join();
}

class TCPConnectionBytes : public testing::TestWithParam<size_t> {};

TEST_P(TCPConnectionBytes, ReceiveBytesTakesExactlyTheCount)
{
    const std::string block = Binary(GetParam());
    // The block travels in pieces of 40000 bytes between a head line and a tail line.
    LoopbackPeer peer([&](PeerSocket& socket) { socket.SendInPieces("head\r\n" + block + "tail\r\n", 40000); });
    auto client = ConnectTo(peer.Port());
    EXPECT_EQ(client->ReceiveLine(), "head");
    std::string received(block.size(), '\0');
    client->ReceiveBytes(received.data(), static_cast<int64_t>(received.size()));
    EXPECT_TRUE(received == block);
    // Counts of 0 and below read nothing, so the tail line is next.
    client->ReceiveBytes(received.data(), 0);
    client->ReceiveBytes(received.data(), -5);
    EXPECT_EQ(client->ReceiveLine(), "tail");
    peer.Join();
}

// Counts on either side of 65536 and far past it, up to 3 MiB.
INSTANTIATE_TEST_SUITE_P(Counts, TCPConnectionBytes,
    testing::Values(size_t{1}, size_t{100}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}, size_t{3} << 20),
    NameByNumber("Bytes"));

class TCPConnectionShortBytes : public testing::TestWithParam<size_t> {};

// Small and large counts take different roads; neither loses bytes.
TEST_P(TCPConnectionShortBytes, PeerClosingFirstRaisesAndConsumesNothing)
{
    const std::string block = Binary(GetParam());
    LoopbackPeer peer([&](PeerSocket& socket) { socket.Send(block); });
    auto client = ConnectTo(peer.Port());
    peer.Join();
    std::string received(block.size() * 2, '\0');
    // Asking for twice what the peer sent raises at its close but consumes nothing: the exact
    // count is still read whole.
    EXPECT_THROW(client->ReceiveBytes(received.data(), static_cast<int64_t>(received.size())), EIdConnClosedGracefully);
    client->ReceiveBytes(received.data(), static_cast<int64_t>(block.size()));
    EXPECT_TRUE(received.substr(0, block.size()) == block);
    // All was read and the peer is gone, so one byte more raises.
    EXPECT_THROW(client->ReceiveBytes(received.data(), 1), EIdConnClosedGracefully);
}

INSTANTIATE_TEST_SUITE_P(Counts, TCPConnectionShortBytes, testing::Values(size_t{10}, size_t{100000}, size_t{1} << 20),
    NameByNumber("Bytes"));

TEST(TCPConnectionSend, LargeSendsArriveWhole)
{
    // 20 << 20 bytes, 20 MiB, sent in one SendBytes.
    const std::string block = Binary(20u << 20);
    std::string received;
    LoopbackPeer peer([&](PeerSocket& socket) { received = socket.ReceiveAll(); });
    auto client = ConnectTo(peer.Port());
    client->SendLine("USER someone");
    client->SendLine("");
    client->SendBytes(block.data(), static_cast<int64_t>(block.size()));
    // A count of 0 sends nothing: the peer sees only the two lines and the block.
    client->SendBytes(block.data(), 0);
    client->CloseConnection();
    peer.Join();
    EXPECT_TRUE(received == "USER someone\r\n\r\n" + block);
}

// A line of a dot alone ends the capture; "after" follows it so the next read can show where the
// capture stopped.
const char* const CaptureText = "one\r\n..two\r\n...\r\n.x\r\n\r\n.\r\nafter\r\n";

struct CaptureCase {
    const char* name;
    bool stream;
    bool dotUnstuff;
    std::vector<std::string> lines;
};

class TCPConnectionCapture : public testing::TestWithParam<CaptureCase> {};

TEST_P(TCPConnectionCapture, LinesUpToTheDelimiterGoToTheTarget)
{
    const CaptureCase& param = GetParam();
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send(CaptureText); });
    auto client = ConnectTo(peer.Port());
    TStringList list;
    TMemoryStream stream;
    if (param.stream)
        client->ReceiveLinesUntil(&stream, ".", param.dotUnstuff);
    else
        client->ReceiveLinesUntil(&list, ".", param.dotUnstuff);
    std::string expected;
    for (const std::string& line : param.lines)
        expected += line + "\r\n";
    // Each captured line ends in CR LF, in the list's Text and in the stream's bytes alike.
    EXPECT_EQ(param.stream ? stream.Data() : list.Text(), expected);
    // The capture stops right after the delimiter, so "after" is the next line.
    EXPECT_EQ(client->ReceiveLine(), "after");
    peer.Join();
}

// Unstuffing drops a leading dot only where a second dot follows: "..two" gives ".two", "..."
// gives "..", ".x" stays; the empty line is kept and the delimiter is not.
INSTANTIATE_TEST_SUITE_P(Targets, TCPConnectionCapture,
    testing::Values(CaptureCase{"ListUnstuffed", false, true, {"one", ".two", "..", ".x", ""}},
        CaptureCase{"ListAsSent", false, false, {"one", "..two", "...", ".x", ""}},
        CaptureCase{"StreamUnstuffed", true, true, {"one", ".two", "..", ".x", ""}}),
    [](const testing::TestParamInfo<CaptureCase>& param) { return std::string(param.param.name); });

TEST(TCPConnectionCaptureFailures, NoTargetIsRefusedAndAPeerCloseEndsThePhase)
{
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send("one\r\ntwo\r\nthree"); });
    auto client = ConnectTo(peer.Port());
    std::vector<std::string> events;
    client->OnWorkBegin = [&](TComponent&, TWorkMode, int64_t) { events.push_back("begin"); };
    client->OnWorkEnd = [&](TComponent&, TWorkMode) { events.push_back("end"); };
    try {
        // A null target raises before any phase begins, so no progress event fires.
        client->ReceiveLinesUntil(static_cast<TStringList*>(nullptr), ".", true);
        ADD_FAILURE() << "no exception";
    } catch (const EIdObjectTypeNotSupported& e) {
        EXPECT_EQ(e.Message(), "Object type not supported.");
    }
    EXPECT_THROW(client->ReceiveLinesUntil(static_cast<TStream*>(nullptr), ".", true), EIdObjectTypeNotSupported);
    EXPECT_TRUE(events.empty());
    TStringList list;
    // The peer closes within "three": the two whole lines stay in the list and the phase still
    // ends.
    EXPECT_THROW(client->ReceiveLinesUntil(&list, ".", true), EIdConnClosedGracefully);
    EXPECT_EQ(list.Text(), "one\r\ntwo\r\n");
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));
    peer.Join();
}

TEST(TCPConnectionProgress, ConsumedAndSentBytesAreReportedInPhasesOnly)
{
    LoopbackPeer peer([](PeerSocket& socket) {
        socket.Send("+OK\r\nab\r\nc\n\r\nxyz\r\n.\r\n0123456789");
        EXPECT_EQ(socket.ReceiveLine(), "hello");
        EXPECT_EQ(socket.ReceiveLine(), "quiet");
    });
    auto client = ConnectTo(peer.Port());
    std::vector<std::string> events;
    auto name = [](TWorkMode mode) { return mode == TWorkMode::wmRead ? std::string("read") : std::string("write"); };
    client->OnWorkBegin = [&](TComponent& sender, TWorkMode mode, int64_t size) {
        EXPECT_EQ(&sender, client.get());
        events.push_back("begin " + name(mode) + " " + std::to_string(size));
    };
    client->OnWork = [&](TComponent&, TWorkMode mode, int64_t count) {
        events.push_back(name(mode) + " " + std::to_string(count));
    };
    client->OnWorkEnd = [&](TComponent&, TWorkMode mode) { events.push_back("end " + name(mode)); };

    EXPECT_EQ(client->ReceiveLine(), "+OK");
    // Outside any phase, reading makes no event.
    EXPECT_TRUE(events.empty());
    client->BeginProgress(TWorkMode::wmRead, 0);
    // The running total counts each line with its line end: "ab\r\n" is 4, "c\n" brings 6 and
    // "\r\n" 8; the nested begin and end make no events.
    EXPECT_EQ(client->ReceiveLine(), "ab");
    client->BeginProgress(TWorkMode::wmRead, 99);
    EXPECT_EQ(client->ReceiveLine(), "c");
    client->EndProgress(TWorkMode::wmRead);
    EXPECT_EQ(client->ReceiveLine(), "");
    client->EndProgress(TWorkMode::wmRead);
    TStringList lines;
    // The capture opens its own phase: "xyz\r\n" gives 5 and ".\r\n" brings 8.
    client->ReceiveLinesUntil(&lines, ".", true);
    client->BeginProgress(TWorkMode::wmRead, 10);
    char bytes[10];
    client->ReceiveBytes(bytes, 10);
    client->EndProgress(TWorkMode::wmRead);
    client->BeginProgress(TWorkMode::wmWrite, 0);
    // "hello\r\n" is 7 bytes; "quiet" goes out after the phase ends and is not reported.
    client->SendLine("hello");
    client->EndProgress(TWorkMode::wmWrite);
    client->SendLine("quiet");
    EXPECT_EQ(events,
        (std::vector<std::string>{"begin read 0", "read 4", "read 6", "read 8", "end read", "begin read 0", "read 5",
            "read 8", "end read", "begin read 10", "read 10", "end read", "begin write 0", "write 7", "end write"}));
    peer.Join();
}

struct ReplyCase {
    const char* name;
    std::string sent;
    std::string textCode;
    int16_t numericCode;
    std::vector<std::string> text;
};

class TCPConnectionReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(TCPConnectionReply, ReadsOneReplyIntoLastReply)
{
    const ReplyCase& param = GetParam();
    LoopbackPeer peer([&](PeerSocket& socket) { socket.Send(param.sent + "next\r\n"); });
    auto client = ConnectTo(peer.Port());
    client->ReceiveReply();
    const TIdRFCReply& reply = client->LastReply();
    EXPECT_EQ(reply.TextCode, param.textCode);
    EXPECT_EQ(reply.NumericCode, param.numericCode);
    std::vector<std::string> text(reply.Text.begin(), reply.Text.end());
    EXPECT_EQ(text, param.text);
    EXPECT_EQ(client->ReceiveLine(), "next");
    peer.Join();
}

// Each line is trimmed, then its text is taken from its fifth character: "-ERRx" gives "x", "-ERR"
// alone gives "". A '-' as fourth character continues the reply, which "+OK -x" lacks. Blank
// lines, those of spaces, tabs or control bytes among them, are skipped; the closing line matches
// the code regardless of case, and a line too short to match closes the reply. A code of letters
// has the numeric code 0.
INSTANTIATE_TEST_SUITE_P(Replies, TCPConnectionReply,
    testing::Values(ReplyCase{"Status", "+OK 2 320\r\n", "+OK", 0, {"2 320"}},
        ReplyCase{"BlankLinesFirstAndTrimmed", "\r\n  \r\n\t\x01\r\n   +OK ready  \r\n", "+OK", 0, {"ready"}},
        ReplyCase{"StatusAlone", "-ERR\r\n", "-ERR", 0, {""}},
        ReplyCase{"StatusGluedToText", "-ERRx\r\n", "-ERR", 0, {"x"}},
        ReplyCase{"Numeric", "250 done\r\n", "250", 250, {"done"}},
        ReplyCase{"Continued", "250-first\r\n 250-second\r\n\r\n250 last\r\n", "250", 250, {"first", "second", "last"}},
        ReplyCase{"EndedByShortLine", "250-a\r\nxy\r\n", "250", 250, {"a", ""}},
        ReplyCase{"EndIgnoresCase", "abc-x\r\nABC end\r\n", "abc", 0, {"x", "end"}},
        ReplyCase{"OkAndBlankNeverContinues", "+OK -x\r\n", "+OK", 0, {"-x"}}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

TEST(TCPConnectionCommands, RepliesAreCheckedAgainstTheAllowedCodes)
{
    std::vector<std::string> commands;
    LoopbackPeer peer([&](PeerSocket& socket) {
        // The peer answers each command it reads with the next reply in turn.
        for (const char* reply : {"250 ok\r\n", "-ERR invalid password\r\n", "553 no\r\n", "220 fine\r\n"}) {
            commands.push_back(socket.ReceiveLine());
            socket.Send(reply);
        }
    });
    auto client = ConnectTo(peer.Port());
    EXPECT_EQ(client->SendCommand("HELO", 250), 250);
    try {
        // "-ERR" has the numeric code 0, not the 1 allowed, so this raises.
        client->SendCommand("PASS secret", 1);
        ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        // The reply text begins at the fifth character, the blank after
        // "-ERR"; the message shows it without that blank.
        EXPECT_EQ(e.Message(), "invalid password\r\n");
        EXPECT_EQ(client->LastReply().Text[0], " invalid password");
        EXPECT_EQ(e.ReplyErrorCode, 0);
    }
    // -1 allows any code, and the code is returned.
    EXPECT_EQ(client->SendCommand("ANY", -1), 553);
    EXPECT_EQ(client->SendCommandExpecting("TWO", {250, 220}), 220);
    // An empty allowed list accepts any code.
    EXPECT_EQ(client->CheckReply(7, {}), 7);
    EXPECT_THROW(client->CheckReply(7, {1, 2}), EIdProtocolReplyError);
    peer.Join();
    EXPECT_EQ(commands, (std::vector<std::string>{"HELO", "PASS secret", "ANY", "TWO"}));
}

// A descendant's reply rule is the one every command goes through.
class TRecordingClient : public TIdTCPClient {
public:
    // Forcing the code to 1 makes "+OK", whose numeric code is 0, pass an allowed 1, so
    // SendCommand returns 1 only if it waits through this override.
    int16_t AwaitReply(const TIdReplyCodes& allowed) override
    {
        ++Calls;
        ReceiveReply();
        LastReply().NumericCode = 1;
        return CheckReply(LastReply().NumericCode, allowed);
    }
    int Calls = 0;
};

TEST(TCPConnectionCommands, SendCommandGoesThroughTheOverriddenAwaitReply)
{
    LoopbackPeer peer([](PeerSocket& socket) {
        EXPECT_EQ(socket.ReceiveLine(), "STAT");
        socket.Send("+OK 1 2\r\n");
    });
    TRecordingClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.OpenConnection(-1);
    EXPECT_EQ(client.SendCommand("STAT", 1), 1);
    EXPECT_EQ(client.Calls, 1);
    peer.Join();
}

} // namespace
