/*
 * Runs a one-client peer on its own thread: it accepts the first connection, then plays the
 * script's steps in order until one of them records a problem or the script ends, and finally
 * closes whatever connection is still open. Every wait on a socket goes through WaitFor, which
 * also polls a pipe that the test's thread writes to after setting FStopping or FFinishing, so a
 * blocked poll wakes at once to see the flag. The transcript, received lines and problems are
 * filled only by the server's thread. The test's thread reads them only after joining that thread,
 * and the join is what makes those reads see complete data.
 */
#include "ScriptedServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

// A client line longer than this is taken for a runaway client.
constexpr std::size_t kMaxLineLength = 1 << 20;
// Sends are shown in the transcript up to this many bytes.
constexpr std::size_t kShownBytes = 300;

// Makes bytes readable in the transcript: CR, LF, tab and backslash become two-character escapes,
// other control and non-ASCII bytes become \xNN, and only the first kShownBytes are shown. For
// example, "OK\r\n" becomes OK\r\n as text, and a 400-byte send shows 300 bytes followed by "...
// (400 bytes)".
std::string Escaped(std::string_view bytes)
{
    std::string text;
    const std::size_t shown = bytes.size() > kShownBytes ? kShownBytes : bytes.size();
    for (std::size_t i = 0; i < shown; ++i) {
        // Taken as unsigned so that bytes above 0x7f compare as large values rather than negative
        // ones.
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\\': text += "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                text += hex;
            } else {
                text += static_cast<char>(c);
            }
        }
    }
    if (shown < bytes.size())
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

std::string Quoted(std::string_view bytes)
{
    return "\"" + Escaped(bytes) + "\"";
}

} // namespace

ScriptStep ScriptStep::Send(std::string bytes)
{
    return {TKind::Send, std::move(bytes)};
}

ScriptStep ScriptStep::SendLine(const std::string& text)
{
    return {TKind::Send, text + "\r\n"};
}

ScriptStep ScriptStep::Expect(std::string line)
{
    return {TKind::Expect, std::move(line)};
}

ScriptStep ScriptStep::ExpectClose()
{
    return {TKind::ExpectClose, {}};
}

ScriptStep ScriptStep::Close()
{
    return {TKind::Close, {}};
}

ScriptStep ScriptStep::Reset()
{
    return {TKind::Reset, {}};
}

ScriptStep ScriptStep::Accept()
{
    return {TKind::Accept, {}};
}

ScriptStep ScriptStep::Pause(std::chrono::milliseconds duration)
{
    // Bytes stays empty; only Duration matters to a pause.
    return {TKind::Pause, {}, duration};
}

ScriptStep ScriptStep::Flood(std::string bytes, std::size_t repeats)
{
    // Repeats of 0 makes Flood send until the client closes or the time-out ends the flood.
    ScriptStep step{TKind::Flood, std::move(bytes)};
    step.Repeats = repeats;
    return step;
}

ScriptStep ScriptStep::Trickle(std::string bytes, std::size_t repeats, std::chrono::milliseconds interval)
{
    // A trickle is a flood whose Duration is the gap that Flood waits before each repeat after the
    // first.
    ScriptStep step = Flood(std::move(bytes), repeats);
    step.Duration = interval;
    return step;
}

ScriptedServer::ScriptedServer(std::vector<ScriptStep> script, std::chrono::milliseconds timeout)
    : FScript(std::move(script)), FTimeout(timeout), FListener(ListenOnLoopback())
{
    FPort = LocalPort(FListener.Get());
    // The pipe is non-blocking so that Wake never blocks and WaitFor's draining loop stops once
    // the pipe is empty.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    FWakeRead.Reset(wake[0]);
    FWakeWrite.Reset(wake[1]);
    // The thread starts only here, so the listener, port and pipe it uses are already set up.
    FThread = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    // FStopping interrupts every wait, lingering or not, so destroying the server ends the script
    // without sitting out time-outs; the wake is needed because the thread may already be blocked
    // in poll.
    FStopping = true;
    Wake();
    Join();
}

testing::AssertionResult ScriptedServer::Finish()
{
    // FFinishing interrupts only the lingering wait in CloseGracefully; script steps still run to
    // their own time-outs.
    FFinishing = true;
    Wake();
    Join();
    if (FProblems.empty())
        return testing::AssertionSuccess();
    // Only the first problem goes in the headline, because later ones usually follow from it; the
    // transcript shows all of them.
    return testing::AssertionFailure() << "the scripted exchange went wrong (" << FProblems.front()
                                       << "); transcript:\n"
                                       << Transcript();
}

const std::vector<std::string>& ScriptedServer::ReceivedLines()
{
    // Joining here makes this accessor block until the script is over, and it is what makes
    // FReceived safe to read from the test's thread.
    Join();
    return FReceived;
}

std::string ScriptedServer::Transcript()
{
    Join();
    std::string text;
    for (const std::string& entry : FTranscript)
        text += entry + "\n";
    return text;
}

int ScriptedServer::Connections()
{
    Join();
    return FConnections;
}

void ScriptedServer::Join()
{
    // The joinable check makes repeated calls from Finish, the accessors and the destructor
    // harmless.
    if (FThread.joinable())
        FThread.join();
}

void ScriptedServer::Wake()
{
    const char byte = 1;
    // A full pipe already wakes the thread, so a failed write loses nothing.
    [[maybe_unused]] ssize_t written = ::write(FWakeWrite.Get(), &byte, 1);
}

void ScriptedServer::Run()
{
    try {
        // The first connection is accepted before any step runs, and a step that returns false
        // ends the script.
        if (AcceptNext()) {
            for (const ScriptStep& step : FScript)
                if (!Play(step))
                    break;
        }
    } catch (const std::exception& e) {
        // An exception, such as a failed poll thrown by WaitFor, becomes a recorded problem
        // instead of ending the process.
        Problem(std::string("the server failed: ") + e.what());
    }
    // Runs after a failure as well, so the client sees the end of the connection rather than
    // hanging.
    CloseGracefully();
}

bool ScriptedServer::Play(const ScriptStep& step)
{
    using K = ScriptStep::TKind;
    // These kinds need an open connection; Close, Accept and Pause can run after a close.
    if ((step.Kind == K::Send || step.Kind == K::Expect || step.Kind == K::ExpectClose || step.Kind == K::Flood
            || step.Kind == K::Reset)
        && !FConnection.IsOpen()) {
        Problem("the script uses a connection after closing it");
        return false;
    }
    switch (step.Kind) {
    case K::Send:
        Note("S: ", step.Bytes);
        return SendAll(step.Bytes);
    case K::Expect: {
        std::string line;
        switch (ReadLine(line)) {
        case TRead::Line:
            if (line != step.Bytes) {
                Problem("expected " + Quoted(step.Bytes) + ", received " + Quoted(line));
                return false;
            }
            return true;
        case TRead::Closed:
            Problem("expected " + Quoted(step.Bytes) + ", but the client closed the connection");
            return false;
        case TRead::Failed:
            // ReadLine has already recorded the problem, so none is added here.
            return false;
        }
        return false;
    }
    case K::ExpectClose: {
        std::string line;
        switch (ReadLine(line)) {
        case TRead::Line:
            Problem("expected the client to close the connection, received " + Quoted(line));
            return false;
        case TRead::Closed:
            // The client's end is already closed, so the socket is dropped at once without a
            // graceful close.
            FConnection.Reset();
            return true;
        case TRead::Failed:
            return false;
        }
        return false;
    }
    case K::Close:
        CloseGracefully();
        return true;
    case K::Reset: {
        // A linger time of zero makes the close send a reset and discard unsent data. FInput is
        // cleared so that no leftover bytes are read as lines of a later connection.
        const linger abort{1, 0};
        ::setsockopt(FConnection.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        FConnection.Reset();
        FInput.clear();
        FTranscript.push_back("-- reset by the server");
        return true;
    }
    case K::Flood:
        return Flood(step);
    case K::Accept:
        return AcceptNext();
    case K::Pause:
        FTranscript.push_back("-- pause of " + std::to_string(step.Duration.count()) + " ms");
        // With fd -1, poll ignores that entry, so only the deadline or a wake ends the pause; a
        // time-out is its normal end.
        if (WaitFor(-1, 0, std::chrono::steady_clock::now() + step.Duration, false) == TWait::Interrupted) {
            Problem("stopped before the end of the script");
            return false;
        }
        return true;
    }
    return false;
}

bool ScriptedServer::AcceptNext()
{
    // The open connection is closed first, and the number is counted before the wait so that a
    // time-out message names the connection still awaited.
    CloseGracefully();
    const int number = FConnections + 1;
    switch (WaitFor(FListener.Get(), POLLIN, Deadline(), false)) {
    case TWait::TimedOut:
        Problem("no connection " + std::to_string(number) + " within " + std::to_string(FTimeout.count()) + " ms");
        return false;
    case TWait::Interrupted:
        Problem("stopped before the end of the script");
        return false;
    case TWait::Ready:
        break;
    }
    const int fd = ::accept4(FListener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        Problem("accept failed: " + ErrorText(errno));
        return false;
    }
    // Each send goes out at once: held back until the client acknowledges
    // the one before, a reply sent in two pieces waits for the client's
    // delayed acknowledgement, some 40 ms per exchange.
    const int immediately = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &immediately, sizeof immediately);
    FConnection.Reset(fd);
    FInput.clear();
    // FConnections counts only accepted connections, so it stays unchanged when an accept times
    // out or fails.
    FConnections = number;
    FTranscript.push_back("-- connection " + std::to_string(number) + " accepted");
    return true;
}

bool ScriptedServer::SendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a peer's close into an EPIPE error, which reaches "sending failed",
        // instead of a SIGPIPE.
        const ssize_t n = ::send(FConnection.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait takes a fresh deadline, so a large send may run longer than the time-out
            // in total as long as the client keeps reading.
            switch (WaitFor(FConnection.Get(), POLLOUT, Deadline(), false)) {
            case TWait::Ready:
                continue;
            case TWait::TimedOut:
                Problem("the client took no data for " + std::to_string(FTimeout.count()) + " ms");
                return false;
            case TWait::Interrupted:
                Problem("stopped before the end of the script");
                return false;
            }
        }
        Problem("sending failed: " + ErrorText(errno));
        return false;
    }
    return true;
}

bool ScriptedServer::Flood(const ScriptStep& step)
{
    // The flood's bytes are shown once with their count rather than once per repeat.
    Note(step.Repeats == 0 ? "S: without end: " : "S: " + std::to_string(step.Repeats) + " times: ", step.Bytes);
    // A client that takes the flood without end must not hold the test: the
    // flood ends at the time-out, and the close that follows ends the client's read.
    const auto deadline = Deadline();
    // The deadline is fixed once for the whole flood, unlike the per-wait deadlines in SendAll.
    std::size_t sent = 0;
    // For example, with Repeats of 3 the loop sends for sent equal to 0, 1 and 2 and then falls
    // through to ExpectClose; with Repeats of 0 only a close, the deadline or a failure ends it.
    for (; step.Repeats == 0 || sent < step.Repeats; ++sent) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Problem("the client took " + std::to_string(sent) + " of them for " + std::to_string(FTimeout.count())
                + " ms without closing the connection");
            return false;
        }
        // A trickle of 3 pieces 100 ms apart waits 200 ms in total, because there is no wait
        // before the first piece.
        if (sent > 0 && step.Duration.count() > 0
            && WaitFor(-1, 0, std::chrono::steady_clock::now() + step.Duration, false) == TWait::Interrupted) {
            Problem("stopped before the end of the script");
            return false;
        }
        switch (SendUnlessClosed(step.Bytes)) {
        case TSend::Sent:
            continue;
        case TSend::Closed:
            FTranscript.push_back("-- the client closed the connection after " + std::to_string(sent) + " of them");
            FConnection.Reset();
            FInput.clear();
            return true;
        case TSend::Failed:
            return false;
        }
    }
    // After the last repeat the client still has to close without sending anything more.
    return Play(ScriptStep::ExpectClose());
}

// Sends like SendAll, but a client that has closed its end ends the sending
// without a problem; a line the client sends meanwhile is one.
ScriptedServer::TSend ScriptedServer::SendUnlessClosed(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        char chunk[4096];
        // Looks for input before each send: received data counts as a problem, and zero bytes or a
        // reset mean the client has closed.
        const ssize_t got = ::recv(FConnection.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            Note("C: ", std::string_view(chunk, static_cast<std::size_t>(got)));
            Problem("the client sent " + Quoted(std::string_view(chunk, static_cast<std::size_t>(got)))
                + " instead of closing the connection");
            return TSend::Failed;
        }
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return TSend::Closed;
        const ssize_t n = ::send(FConnection.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
            return TSend::Closed;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // POLLIN is included so that a close or a line from the client wakes a send blocked on
            // a full buffer, and the recv at the top of the loop then handles it.
            switch (WaitFor(FConnection.Get(), POLLOUT | POLLIN, Deadline(), false)) {
            case TWait::Ready:
                continue;
            case TWait::TimedOut:
                Problem("the client took no data for " + std::to_string(FTimeout.count()) + " ms");
                return TSend::Failed;
            case TWait::Interrupted:
                Problem("stopped before the end of the script");
                return TSend::Failed;
            }
        }
        Problem("sending failed: " + ErrorText(errno));
        return TSend::Failed;
    }
    return TSend::Sent;
}

ScriptedServer::TRead ScriptedServer::ReadLine(std::string& line)
{
    // One deadline covers the whole line, so a client that sends a line slowly in pieces still
    // fails once the time-out has passed since the step began.
    const auto deadline = Deadline();
    for (;;) {
        const std::size_t end = FInput.find('\n');
        if (end != std::string::npos) {
            std::string raw = FInput.substr(0, end + 1);
            FInput.erase(0, end + 1);
            Note("C: ", raw);
            // For example, "USER alice\r\n" becomes "USER alice". A bare "USER alice\n" is still
            // recorded without its LF, but the step then fails.
            const bool crlf = raw.size() >= 2 && raw[raw.size() - 2] == '\r';
            line = raw.substr(0, raw.size() - (crlf ? 2 : 1));
            FReceived.push_back(line);
            if (!crlf) {
                Problem("the line " + Quoted(line) + " is not ended by CR LF");
                return TRead::Failed;
            }
            return TRead::Line;
        }
        // Checked only while no line end is buffered, so FInput can exceed the limit by up to one
        // chunk before failing.
        if (FInput.size() > kMaxLineLength) {
            Problem("the client sent more than " + std::to_string(kMaxLineLength) + " bytes without a line end");
            return TRead::Failed;
        }
        switch (WaitFor(FConnection.Get(), POLLIN, deadline, false)) {
        case TWait::Ready:
            break;
        case TWait::TimedOut:
            Problem("the client sent no complete line within " + std::to_string(FTimeout.count()) + " ms"
                + (FInput.empty() ? std::string() : ", only " + Quoted(FInput)));
            return TRead::Failed;
        case TWait::Interrupted:
            Problem("stopped before the end of the script");
            return TRead::Failed;
        }
        char chunk[65536];
        const ssize_t n = ::recv(FConnection.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            FInput.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno == ECONNRESET) {
            FTranscript.push_back(n == 0 ? "-- the client closed the connection" : "-- the client reset the connection");
            if (!FInput.empty()) {
                Problem("the client closed the connection after an incomplete line " + Quoted(FInput));
                return TRead::Failed;
            }
            return TRead::Closed;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            Problem("receiving failed: " + ErrorText(errno));
            return TRead::Failed;
        }
    }
}

// Shuts the sending side and reads on until the client closes too, so that no
// unread input turns the close into a reset that could cost the client the
// last bytes sent. Stops waiting when the test calls Finish or the next
// client connects.
void ScriptedServer::CloseGracefully()
{
    // Nothing is left to do after a Reset, an ExpectClose or a flood that the client ended has
    // already dropped the connection.
    if (!FConnection.IsOpen())
        return;
    ::shutdown(FConnection.Get(), SHUT_WR);
    FTranscript.push_back("-- closed by the server");
    const auto deadline = Deadline();
    // Set once a wait ends without input arriving (a time-out, Finish or a new client connecting),
    // so that one more draining pass records bytes that came in meanwhile before the loop stops.
    bool lastLook = false;
    for (;;) {
        // Take what has arrived before looking at the reason to stop.
        bool open = true;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(FConnection.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                FInput.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The connection counts as open only when nothing more is available yet; a zero result
            // (the client has closed) or any other error ends the loop.
            open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        std::size_t end;
        while ((end = FInput.find('\n')) != std::string::npos) {
            std::string raw = FInput.substr(0, end + 1);
            FInput.erase(0, end + 1);
            Note("C: ", raw);
            // Unlike ReadLine, this accepts lines without CR LF and records no problem; a partial
            // line still in FInput is discarded by the clear below.
            FReceived.push_back(raw.substr(0, raw.size() - (raw.size() >= 2 && raw[raw.size() - 2] == '\r' ? 2 : 1)));
        }
        if (!open || lastLook)
            break;
        // The lingering wait also returns Interrupted when Finish is called or when the next
        // client is waiting on the listener.
        lastLook = WaitFor(FConnection.Get(), POLLIN, deadline, true) != TWait::Ready;
    }
    FConnection.Reset();
    FInput.clear();
}

std::chrono::steady_clock::time_point ScriptedServer::Deadline() const
{
    // Each call starts a new period of FTimeout counted from now.
    return std::chrono::steady_clock::now() + FTimeout;
}

ScriptedServer::TWait ScriptedServer::WaitFor(
    int fd, short events, std::chrono::steady_clock::time_point deadline, bool lingering)
{
    for (;;) {
        if (FStopping || (lingering && FFinishing))
            return TWait::Interrupted;
        // Rounding up keeps a remaining 0.4 ms from counting as 0 ms and timing out early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return TWait::TimedOut;
        // A descriptor of -1 is skipped by poll, so a Pause polls only the wake pipe, and the
        // listener is watched only while lingering.
        pollfd fds[3] = {{FWakeRead.Get(), POLLIN, 0}, {fd, events, 0}, {lingering ? FListener.Get() : -1, POLLIN, 0}};
        const int result = ::poll(fds, 3, static_cast<int>(left.count()));
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // After the pipe is drained, the loop starts again and checks the flags; a wake that comes
        // without a flag change simply polls again.
        if (fds[0].revents != 0) {
            char drain[64];
            while (::read(FWakeRead.Get(), drain, sizeof drain) > 0) {
            }
            continue;
        }
        // Any revents, including POLLHUP or POLLERR, count as ready, and the recv or send that
        // follows reports the actual state.
        if (fds[1].revents != 0)
            return TWait::Ready;
        if (fds[2].revents != 0)
            return TWait::Interrupted;
    }
}

void ScriptedServer::Note(const std::string& prefix, std::string_view bytes)
{
    // Each entry stays one line, because Escaped turns line ends into escapes.
    FTranscript.push_back(prefix + Escaped(bytes));
}

void ScriptedServer::Problem(const std::string& text)
{
    // Kept in two places: FProblems decides Finish's result, and the "!! " entry shows where in
    // the exchange the problem happened.
    FProblems.push_back(text);
    FTranscript.push_back("!! " + text);
}
