/*
 * Checks what the client's sending calls put on the wire: text with no line end added, one CR LF
 * per list entry, and a write buffer that holds sends until it is flushed or closed and drops them
 * when cancelled. Each test runs its sends through Received and compares the bytes a loopback peer
 * read.
 */
#include "IdTCPClient.h"
#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::ConnectTo;
using test::LoopbackPeer;
using test::PeerSocket;

// What the client sends through send, as the peer receives it by the close.
std::string Received(const std::function<void(TIdTCPClient&)>& send)
{
    std::string received;
    // The peer reads until the client closes, so received is whole only after Join.
    LoopbackPeer peer([&](PeerSocket& socket) { received = socket.ReceiveAll(); });
    auto client = ConnectTo(peer.Port());
    send(*client);
    // Closing ends the stream, which lets ReceiveAll return and the peer finish.
    client->CloseConnection();
    peer.Join();
    return received;
}

TEST(ConnectionSending, SendTextAddsNoLineEnd)
{
    EXPECT_EQ(Received([](TIdTCPClient& c) {
        c.SendText("ab");
        c.SendText("");
        c.SendText("c");
    }),
        "abc");
}

TEST(ConnectionSending, SendLinesEndsEachEntry)
{
    TStringList lines;
    lines.Add("one");
    lines.Add("");
    lines.Add("three");
    EXPECT_EQ(Received([&](TIdTCPClient& c) { c.SendLines(lines); }), "one\r\n\r\nthree\r\n");
}

TEST(ConnectionSending, WriteBufferHoldsSendsUntilItIsFlushed)
{
    std::vector<int64_t> totals;
    const std::string received = Received([&](TIdTCPClient& c) {
        c.OnWork = [&](TComponent&, TWorkMode, int64_t total) { totals.push_back(total); };
        c.BeginProgress(TWorkMode::wmWrite, 0);
        c.OpenWriteBuffer();
        c.SendLine("held");
        c.SendText("x");
        EXPECT_TRUE(totals.empty());
        c.FlushWriteBuffer();
        // The flush sends "held\r\n", 6 bytes, and "x", 1, so the single report gives the running
        // total 7; nothing was reported while the bytes were held.
        EXPECT_EQ(totals, (std::vector<int64_t>{7}));
        c.SendText("y");
        c.CloseWriteBuffer();
        EXPECT_FALSE(c.WriteBufferOpen());
        c.SendText("z");
        c.EndProgress(TWorkMode::wmWrite);
    });
    EXPECT_EQ(received, "held\r\nxyz");
    // y and z each add one byte after the flush, so the total goes on to 8 and then 9.
    EXPECT_EQ(totals, (std::vector<int64_t>{7, 8, 9}));
}

TEST(ConnectionSending, CancelledWriteBufferSendsNothing)
{
    EXPECT_EQ(Received([](TIdTCPClient& c) {
        c.OpenWriteBuffer();
        c.SendLine("dropped");
        // Cancelling drops the held line; the next line goes out on its own.
        c.CancelWriteBuffer();
        c.SendLine("sent");
    }),
        "sent\r\n");
}

TEST(ConnectionSending, LargeBufferedSendsArriveWhole)
{
    std::string bytes;
    for (int i = 0; i < 1'000'000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    EXPECT_EQ(Received([&](TIdTCPClient& c) {
        c.OpenWriteBuffer();
        for (size_t at = 0; at < bytes.size(); at += 1000)
            c.SendText(std::string_view(bytes).substr(at, 1000));
        c.CloseWriteBuffer();
    }),
        bytes);
}

TEST(ConnectionSending, BufferedSendWithoutAConnectionFails)
{
    TIdTCPClient client;
    client.OpenWriteBuffer();
    // An open buffer does not hide the missing connection: the send still raises.
    EXPECT_THROW(client.SendLine("x"), EIdNotConnected);
}

} // namespace
