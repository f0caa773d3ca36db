// The sliced waits and the wait hook: off-thread work, socket waits, and the
// connection's lookup, connect, reads and sends under a hook.
#include "IdTCPClient.h"
#include "IdWait.h"
#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ConnectTo;
using test::LoopbackPeer;
using test::PeerSocket;

// A dedicated exception type, so each test can tell a throw from its own hook or work apart from
// errors raised by the library.
class EStop : public std::runtime_error {
public:
    EStop() : std::runtime_error("stop") {}
};

// A pipe whose read end never becomes readable while the write end is kept.
struct SilentPipe {
    // A failing pipe() throws at once, so a test never polls an invalid descriptor.
    SilentPipe()
    {
        if (::pipe(Ends) != 0)
            throw std::runtime_error("pipe");
    }
    ~SilentPipe()
    {
        ::close(Ends[0]);
        ::close(Ends[1]);
    }
    int Ends[2];
};

TEST(OffThreadWait, ASlowLookupKeepsTheHookCalledUntilItEnds)
{
    // The flag is shared through a shared_ptr, so the work's capture stays valid however long the
    // work runs.
    auto done = std::make_shared<std::atomic<bool>>(false);
    int calls = 0;
    AwaitOffThread(
        [done] {
            std::this_thread::sleep_for(300ms);
            *done = true;
        },
        [&] { ++calls; });
    EXPECT_TRUE(*done);
    // 300 ms in slices of at most 50 ms, with room for a loaded machine.
    EXPECT_GE(calls, 3);
}

TEST(OffThreadWait, TheWorksExceptionIsRaisedAgain)
{
    // An empty hook and a hook that does nothing must both let the work's exception through
    // unchanged.
    EXPECT_THROW(AwaitOffThread([] { throw EStop(); }, {}), EStop);
    EXPECT_THROW(AwaitOffThread([] { throw EStop(); }, [] {}), EStop);
}

TEST(OffThreadWait, AThrowingHookAbandonsTheWorkAtOnce)
{
    // The work owns its own reference to the flag because it keeps running after AwaitOffThread
    // has thrown and the test's locals may be gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Clock::time_point thrown;
    EXPECT_THROW(AwaitOffThread(
                     [done] {
                         std::this_thread::sleep_for(400ms);
                         *done = true;
                     },
                     [&] {
                         thrown = Clock::now();
                         throw EStop();
                     }),
        EStop);
    // The 400 ms sleep is not waited out: the hook's exception must reach the caller within 100 ms
    // of being thrown.
    EXPECT_LT(Clock::now() - thrown, 100ms);
    // The flag is still false, so the exception arrived while the work was still running.
    EXPECT_FALSE(*done);
    // The work runs to its end on its own thread, on what it owns.
    const auto deadline = Clock::now() + 5s;
    while (!*done && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*done);
}

TEST(DescriptorWait, TheDeadlinePassesWithTheHookCalledBetweenSlices)
{
    SilentPipe pipe;
    std::vector<Clock::time_point> calls;
    const auto start = Clock::now();
    // Nothing ever arrives on the read end, so the call runs to its 260 ms deadline and returns
    // false, calling the hook between slices on the way.
    EXPECT_FALSE(WaitForDescriptor(pipe.Ends[0], POLLIN, WaitDeadline(260), [&] { calls.push_back(Clock::now()); }));
    EXPECT_GE(Clock::now() - start, 260ms);
    EXPECT_GE(calls.size(), 3u);
    // The same timeout must also work with no hook at all.
    EXPECT_FALSE(WaitForDescriptor(pipe.Ends[0], POLLIN, WaitDeadline(30), {}));
    ASSERT_EQ(::write(pipe.Ends[1], "x", 1), 1);
    // With one byte waiting and no deadline, the call must return true without reaching the
    // throwing hook.
    EXPECT_TRUE(WaitForDescriptor(pipe.Ends[0], POLLIN, std::nullopt, [] { throw EStop(); }));
}

TEST(ConnectionWaitHook, ANameIsLookedUpWhileTheHookRuns)
{
    LoopbackPeer peer([](PeerSocket& socket) { socket.Send("hello\r\n"); });
    TIdTCPClient client;
    client.SetHost("localhost");
    client.SetPort(peer.Port());
    // With a hook set, resolving "localhost" runs under the hook, and the connection must still
    // come up and read the peer's line.
    client.SetWaitHook([] {});
    client.OpenConnection(-1);
    EXPECT_EQ(client.ReceiveLine(), "hello");
    peer.Join();
}

// A listener whose accept queue is full: a further connect stays pending.
class TFullListener {
public:
    TFullListener()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // bind is given port 0, so the kernel picks a port, and getsockname reads it back into
        // address.
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(FListener, 0) < 0
            || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) < 0)
            throw std::runtime_error("cannot listen");
        FPort = ntohs(address.sin_port);
        // The non-blocking filler takes the backlog-0 queue's room; waiting for POLLOUT makes sure
        // it is queued before any test connects.
        FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(FFiller, reinterpret_cast<sockaddr*>(&address), sizeof address);
        test::WaitFor(FFiller, POLLOUT, test::PeerDeadlineFromNow());
    }
    ~TFullListener()
    {
        ::close(FFiller);
        ::close(FListener);
    }
    // Copies are forbidden so each descriptor is closed exactly once.
    TFullListener(const TFullListener&) = delete;
    TFullListener& operator=(const TFullListener&) = delete;

    int Port() const { return FPort; }

private:
    int FListener = -1;
    int FFiller = -1;
    int FPort = 0;
};

TEST(ConnectionWaitHook, APendingConnectKeepsTheHookCalled)
{
    const TFullListener listener;
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(listener.Port());
    int calls = 0;
    client.SetWaitHook([&] { ++calls; });
    try {
        // The 300 ms limit must end the pending connect with ETIMEDOUT, after the hook has run at
        // least three times.
        client.OpenConnection(300);
        ADD_FAILURE() << "connected to a full queue";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError, ETIMEDOUT);
    }
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(client.IsConnected());

    // From the sixth call on the hook throws; calls must then be exactly 6, so the connect stops
    // at the first throw.
    client.SetWaitHook([&] {
        if (++calls > 5)
            throw EStop();
    });
    calls = 0;
    // The hook ends this wait after six slices; a connect that waits without
    // calling the hook is ended by the time limit instead, and the test fails.
    EXPECT_THROW(client.OpenConnection(static_cast<int>(test::PeerPatience.count())), EStop);
    EXPECT_EQ(calls, 6);
    EXPECT_FALSE(client.IsConnected());
}

TEST(ConnectionWaitHook, AThrowInAReadConsumesNothing)
{
    // The peer sends half a line and sends the rest only after "GO ON", so the client's read
    // cannot finish before the hook throws.
    LoopbackPeer peer([](PeerSocket& socket) {
        socket.Send("par");
        EXPECT_EQ(socket.ReceiveLine(), "GO ON");
        socket.Send("tial\r\n");
    });
    auto client = ConnectTo(peer.Port());
    int calls = 0;
    client->SetWaitHook([&] {
        if (++calls == 3)
            throw EStop();
    });
    // The third hook call throws while "par" sits unread; the connection stays open, and the later
    // read must return the whole "partial" line, so the bytes already received are kept.
    EXPECT_THROW(client->ReceiveLine(), EStop);
    EXPECT_TRUE(client->IsConnected());
    client->SetWaitHook(nullptr);
    client->SendLine("GO ON");
    EXPECT_EQ(client->ReceiveLine(), "partial");
    peer.Join();
}

TEST(ConnectionWaitHook, ASendToAPeerThatReadsNothingCanBeLeft)
{
    std::atomic<bool> left{false};
    // The peer reads nothing and stays until left is set, giving up after 20 s so the test cannot
    // hang.
    LoopbackPeer peer([&](PeerSocket&) {
        const auto deadline = Clock::now() + 20s;
        while (!left && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    });
    auto client = ConnectTo(peer.Port());
    int calls = 0;
    client->SetWaitHook([&] {
        if (++calls == 3)
            throw EStop();
    });
    // 64 MiB is larger than the socket buffers on both sides can hold, so the send must wait, and
    // the hook's third call ends it.
    const std::string bytes(64 * 1024 * 1024, 'x');
    EXPECT_THROW(client->SendBytes(bytes.data(), static_cast<int64_t>(bytes.size())), EStop);
    EXPECT_EQ(calls, 3);
    left = true;
    client->DropConnection();
    EXPECT_FALSE(client->IsConnected());
    peer.Join();
}

TEST(ConnectionWaitHook, DropConnectionClosesAtOnceAndFiresOnDisconnected)
{
    // The peer expects to see only end of stream, with no bytes sent before the drop.
    LoopbackPeer peer([](PeerSocket& socket) { EXPECT_EQ(socket.ReceiveAll(), ""); });
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    int disconnected = 0;
    client.OnDisconnected = [&](TComponent&) { ++disconnected; };
    client.OpenConnection(-1);
    client.DropConnection();
    // A second drop must do nothing, so OnDisconnected fires only once.
    client.DropConnection();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(disconnected, 1);
    // After the drop, sending throws EIdNotConnected rather than a socket error.
    EXPECT_THROW(client.SendLine("late"), EIdNotConnected);
    peer.Join();
}

} // namespace
