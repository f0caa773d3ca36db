/*
 * Implements a TCP connection whose reads and sends never block inside the system call: recv and
 * send use MSG_DONTWAIT, and AwaitSocket waits in slices when the socket is not ready. Received
 * bytes collect in FInput; the pending ones lie between FInputStart and FInputEnd. The line and
 * byte reads take from there and call FillInput, and through it ReceiveSome, only when the input
 * falls short. Each consumed byte counts in FConsumed, and CheckBound compares that count with the
 * limit of the current TInputBound before any Consume. Sends go out through SendNow at once, or
 * are gathered in FWriteBuffer while it is open. ReceiveReply parses into FLastReply, which
 * CheckReply and the command methods then test.
 */
#include "IdTCPConnection.h"

#include "StreamText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes asked of the system per read: large enough that a big message
// arrives in few calls.
constexpr size_t ReadChunk = 256 * 1024;
// Bytes handed to the system per send, so that a long send reports progress.
constexpr size_t SendChunk = 64 * 1024;
// Bytes the write buffer collects before it sends them.
constexpr size_t WriteBufferLimit = 256 * 1024;
// Bytes one reply may take, blank lines before it and continuation lines
// included: a server controls none of our memory.
constexpr uint64_t MaxReplySize = 64 * 1024;

} // namespace

TIdTCPConnection::TIdTCPConnection(TComponent* owner) : TIdComponent(owner) {}

TIdTCPConnection::~TIdTCPConnection()
{
    CloseSocket();
}

// The earlier socket is closed first so that it is not leaked. No OnDisconnected is fired for it
// here.
void TIdTCPConnection::AttachSocket(int socket)
{
    CloseSocket();
    FSocket = socket;
    FClosedGracefully = false;
    FOpened = true;
    FInputStart = FInputEnd = 0;
}

// Returning on -1 lets this be called repeatedly. Shutting down the sending side before close
// tells the peer that no more data follows.
void TIdTCPConnection::CloseSocket() noexcept
{
    if (FSocket < 0)
        return;
    ::shutdown(FSocket, SHUT_WR);
    ::close(FSocket);
    FSocket = -1;
}

// The limit is absolute: FConsumed plus bytes, saturating at UINT64_MAX. For example, with
// FConsumed 1000 and bytes 65536 the limit becomes 66536, so CheckBound admits 65536 more bytes.
// The old limit and raise function are saved so that the destructor can restore them.
TIdTCPConnection::TInputBound::TInputBound(TIdTCPConnection& connection, uint64_t bytes, void (*raise)())
    : FConnection(connection), FSavedLimit(connection.FInputLimit), FSavedRaise(connection.FOverBound)
{
    FConnection.FInputLimit = bytes > UINT64_MAX - connection.FConsumed ? UINT64_MAX : connection.FConsumed + bytes;
    FConnection.FOverBound = raise;
}

TIdTCPConnection::TInputBound::~TInputBound()
{
    FConnection.FInputLimit = FSavedLimit;
    FConnection.FOverBound = FSavedRaise;
}

TIdTCPConnection::TLongLines::TLongLines(TIdTCPConnection& connection, int length)
    : FConnection(connection), FSavedLength(connection.FLongLineLength)
{
    FConnection.FLongLineLength = length;
}

TIdTCPConnection::TLongLines::~TLongLines()
{
    FConnection.FLongLineLength = FSavedLength;
}

// The lambda captures this. The hook runs through RunHandler, so HandlerRunning is true while it
// runs and CheckNotBusy refuses a command started from it.
TIdWaitHook TIdTCPConnection::SlicedWaitHook()
{
    if (!FWaitHook)
        return {};
    return [this] { RunHandler(FWaitHook); };
}

void TIdTCPConnection::CheckNotBusy() const
{
    if (HandlerRunning())
        throw EIdConnectionBusy();
}

// The qualified call skips virtual dispatch, so an override of CloseConnection in a derived class
// does not run here. Only the base closing steps happen.
void TIdTCPConnection::DropConnection() noexcept
{
    try {
        TIdTCPConnection::CloseConnection();
    } catch (...) {
        // Only OnDisconnected can throw here. A drop ends a session that has
        // already failed (or is being destroyed): that failure is the one the
        // caller reports, and the socket is closed in any case.
    }
}

// The socket is closed before the handler runs, so it is closed even when the handler throws.
// FOpened is cleared first, so a later close, or one made from inside the handler, fires nothing
// more.
void TIdTCPConnection::CloseConnection()
{
    CloseSocket();
    FClosedGracefully = false;
    FInputStart = FInputEnd = 0;
    if (!FOpened)
        return;
    FOpened = false;
    if (OnDisconnected)
        RunHandler(OnDisconnected, *this);
}

// The graceful flag is tested first. After a peer close ReceiveSome has already set FSocket to -1,
// and the caller should see EIdConnClosedGracefully rather than EIdNotConnected.
void TIdTCPConnection::CheckOpen() const
{
    if (FClosedGracefully)
        throw EIdConnClosedGracefully();
    if (FSocket < 0)
        throw EIdNotConnected();
}

void TIdTCPConnection::SendBytes(const void* buffer, int64_t count)
{
    CheckOpen();
    if (!FWriteBuffering) {
        // A negative count is clamped to 0, so SendNow sends nothing.
        SendNow(static_cast<const char*>(buffer), static_cast<size_t>(std::max<int64_t>(count, 0)));
        return;
    }
    if (count > 0)
        FWriteBuffer.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    // Once the buffer reaches WriteBufferLimit it is flushed, so the buffer's size stays bounded
    // by that limit plus one send.
    if (FWriteBuffer.size() >= WriteBufferLimit)
        FlushWriteBuffer();
}

void TIdTCPConnection::SendNow(const char* bytes, size_t count)
{
    while (count > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        // Each call offers at most SendChunk bytes, so 150000 bytes take at least three sends
        // (65536, 65536, 18928), with progress reported after each.
        ssize_t sent = ::send(FSocket, bytes, std::min(count, SendChunk), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A full send queue is waited out with no deadline. Only a socket error or an
                // exception from the wait hook ends that wait.
                AwaitSocket(POLLOUT, std::nullopt);
                continue;
            }
            int error = errno;
            CloseSocket();
            throw EIdSocketError(error);
        }
        bytes += sent;
        count -= static_cast<size_t>(sent);
        ReportProgress(TWorkMode::wmWrite, sent);
    }
}

void TIdTCPConnection::SendLine(std::string_view text)
{
    std::string line;
    // The text and CR LF are joined first so that they reach SendBytes in one call.
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    SendBytes(line.data(), static_cast<int64_t>(line.size()));
}

void TIdTCPConnection::SendText(std::string_view text)
{
    if (!text.empty())
        SendBytes(text.data(), static_cast<int64_t>(text.size()));
}

void TIdTCPConnection::SendLines(const TStringList& lines)
{
    for (const std::string& line : lines)
        SendLine(line);
}

void TIdTCPConnection::OpenWriteBuffer()
{
    FWriteBuffer.clear();
    FWriteBuffering = true;
}

void TIdTCPConnection::FlushWriteBuffer()
{
    // The empty check comes before CheckOpen, so flushing an empty buffer on a closed connection
    // does not throw.
    if (!FWriteBuffering || FWriteBuffer.empty())
        return;
    CheckOpen();
    // The held bytes go out from a string of their own, so that what a
    // progress handler sends meanwhile waits for the next flush instead of
    // landing among them; a failed send drops them.
    std::string held;
    held.swap(FWriteBuffer);
    SendNow(held.data(), held.size());
    // When no handler has appended bytes during the send, the cleared string is swapped back so
    // that FWriteBuffer keeps its capacity. Otherwise the newly appended bytes stay queued for the
    // next flush.
    if (FWriteBuffer.empty()) {
        held.clear();
        FWriteBuffer.swap(held);
    }
}

void TIdTCPConnection::CloseWriteBuffer()
{
    // If the flush throws, buffering stays switched on.
    FlushWriteBuffer();
    FWriteBuffering = false;
}

void TIdTCPConnection::CancelWriteBuffer() noexcept
{
    FWriteBuffer.clear();
    FWriteBuffering = false;
}

void TIdTCPConnection::AwaitSocket(short events, const TIdWaitDeadline& deadline)
{
    bool ready = false;
    try {
        // Only EIdSocketError closes the socket. An exception from the wait hook passes through
        // with the socket left open.
        ready = WaitForDescriptor(FSocket, events, deadline, SlicedWaitHook());
    } catch (const EIdSocketError&) {
        CloseSocket();
        throw;
    }
    // A false result from WaitForDescriptor means the deadline has passed.
    if (!ready)
        throw EIdReadTimeout();
}

size_t TIdTCPConnection::ReceiveSome(char* into, size_t room, int timeout)
{
    CheckOpen();
    // Data already there is taken without a wait; the deadline starts with
    // the first wait.
    TIdWaitDeadline deadline;
    bool waited = false;
    for (;;) {
        // MSG_DONTWAIT takes data that is already queued without waiting. The wait happens only on
        // EAGAIN.
        ssize_t got = ::recv(FSocket, into, room, MSG_DONTWAIT);
        if (got > 0) {
            if (FASCIIFilter)
                for (ssize_t i = 0; i < got; ++i)
                    into[i] = static_cast<char>(into[i] & 0x7F);
            return static_cast<size_t>(got);
        }
        // A recv result of 0 means the peer has closed. The flag is remembered so that CheckOpen
        // later reports a graceful close.
        if (got == 0) {
            FClosedGracefully = true;
            CloseSocket();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The deadline is fixed at the first wait and then kept, so repeated EAGAINs do not
            // extend the timeout.
            if (!waited) {
                deadline = WaitDeadline(timeout);
                waited = true;
            }
            AwaitSocket(POLLIN, deadline);
            continue;
        }
        int error = errno;
        CloseSocket();
        throw EIdSocketError(error);
    }
}

bool TIdTCPConnection::FillInput(int timeout)
{
    // An empty input is rewound to the start of the vector, so it can be reused without a memmove.
    if (FInputStart == FInputEnd)
        FInputStart = FInputEnd = 0;
    // Every recv should be offered at least ReadChunk of room. If it is not, the pending bytes
    // move to the front first. For example, with a size of 512K, a start of 300K and an end of
    // 400K, 100K moves and the room becomes 412K. Only when the room is still short does the
    // vector grow, to FInputEnd plus 2*ReadChunk.
    if (FInput.size() - FInputEnd < ReadChunk) {
        if (FInputStart > 0) {
            std::memmove(FInput.data(), FInput.data() + FInputStart, FInputEnd - FInputStart);
            FInputEnd -= FInputStart;
            FInputStart = 0;
        }
        if (FInput.size() - FInputEnd < ReadChunk)
            FInput.resize(FInputEnd + 2 * ReadChunk);
    }
    size_t got = ReceiveSome(FInput.data() + FInputEnd, FInput.size() - FInputEnd, timeout);
    FInputEnd += got;
    return got > 0;
}

// FConsumed is reduced so that the bound accounting counts these bytes again when they are read
// once more.
void TIdTCPConnection::Unconsume(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    FConsumed -= count;
    // When the gap before FInputStart can hold the bytes, they are copied back into it, ahead of
    // the pending ones.
    if (FInputStart >= count) {
        FInputStart -= count;
        std::memcpy(FInput.data() + FInputStart, bytes, count);
        return;
    }
    const size_t pending = FInputEnd - FInputStart;
    // Otherwise a new vector holds the returned bytes, then the pending ones, since that is the
    // order they arrived in, plus ReadChunk of spare room for the next recv.
    std::vector<char> joined(count + pending + ReadChunk);
    std::memcpy(joined.data(), bytes, count);
    if (pending > 0)
        std::memcpy(joined.data() + count, FInput.data() + FInputStart, pending);
    FInputEnd = count + pending;
    FInputStart = 0;
    FInput = std::move(joined);
}

std::string TIdTCPConnection::ReceiveLine(std::string_view terminator, int timeout, int maxLength)
{
    if (terminator.empty())
        terminator = "\n";
    const int wait = EffectiveTimeout(timeout);
    const int maximum = maxLength < 0 ? EffectiveMaxLineLength() : maxLength;
    // A limit of 0 or less becomes SIZE_MAX/2, so that limit plus the terminator size cannot
    // overflow.
    const size_t limit = maximum > 0 ? static_cast<size_t>(maximum) : std::numeric_limits<size_t>::max() / 2;
    // A terminator that begins after the limit makes the line too long, so
    // the search never looks further; bytes searched once are not searched again.
    size_t searched = 0;
    for (;;) {
        const char* data = FInput.data() + FInputStart;
        const size_t available = FInputEnd - FInputStart;
        // The search covers limit + terminator size bytes, so a terminator that starts exactly at
        // the limit is still found. For example, with limit 10 and "\r\n", a terminator at index
        // 10 gives a line of 10 bytes.
        const size_t searchable = std::min(available, limit + terminator.size());
        size_t found = std::string_view::npos;
        if (terminator.size() == 1) {
            const void* hit = searchable > searched
                ? std::memchr(data + searched, terminator[0], searchable - searched) : nullptr;
            if (hit)
                found = static_cast<size_t>(static_cast<const char*>(hit) - data);
        } else {
            found = std::string_view(data, searchable).find(terminator, searched);
        }
        if (found != std::string_view::npos) {
            size_t length = found;
            if (terminator == "\n" && length > 0 && data[length - 1] == '\r')
                --length;
            const size_t consumed = found + terminator.size();
            // CheckBound comes before Consume, so a read over the bound fails with nothing
            // consumed.
            CheckBound(consumed);
            std::string line(data, length);
            Consume(consumed);
            ReportProgress(TWorkMode::wmRead, static_cast<int64_t>(consumed));
            return line;
        }
        // Enough bytes are present with no terminator in range. maException throws with nothing
        // consumed; maSplit hands out the first limit bytes and leaves the rest for the next call.
        if (available >= limit + terminator.size()) {
            if (FMaxLineAction == TIdMaxLineAction::maException)
                throw EIdReadLnMaxLineLengthExceeded();
            CheckBound(limit);
            std::string piece(data, limit);
            Consume(limit);
            ReportProgress(TWorkMode::wmRead, static_cast<int64_t>(limit));
            return piece;
        }
        // The search resumes terminator size minus 1 bytes back, so a terminator split across two
        // fills is found. For example, with "\r\n" and 100 bytes searchable, the next search
        // starts at 99. For a single-byte terminator this equals searchable.
        searched = searchable >= terminator.size() ? searchable - terminator.size() + 1 : 0;
        // A line that can no longer end within the input bound fails now,
        // before the input grows with it.
        CheckBound(available + 1);
        // A false result means the peer closed before the line ended. The partial line stays in
        // the input.
        if (!FillInput(wait))
            throw EIdConnClosedGracefully();
    }
}

std::optional<std::string> TIdTCPConnection::ReceiveLineWithin(size_t maxLength)
{
    const int wait = EffectiveTimeout(-1);
    // Room for the line, a CR and its LF.
    const size_t window = maxLength > SIZE_MAX - 2 ? SIZE_MAX : maxLength + 2;
    size_t searched = 0;
    for (;;) {
        const char* data = FInput.data() + FInputStart;
        const size_t available = FInputEnd - FInputStart;
        const size_t searchable = std::min(available, window);
        const void* hit = searchable > searched ? std::memchr(data + searched, '\n', searchable - searched) : nullptr;
        if (hit) {
            const auto found = static_cast<size_t>(static_cast<const char*>(hit) - data);
            const size_t length = found > 0 && data[found - 1] == '\r' ? found - 1 : found;
            const size_t consumed = found + 1;
            CheckBound(consumed);
            std::optional<std::string> line;
            if (length <= maxLength)
                line.emplace(data, length);
            Consume(consumed);
            ReportProgress(TWorkMode::wmRead, static_cast<int64_t>(consumed));
            return line;
        }
        // The window is full with no LF, so the line is too long. SkipLine discards the rest of it
        // as it arrives.
        if (available >= window) {
            SkipLine(wait);
            return std::nullopt;
        }
        // The terminator is a single byte, so no overlap with the earlier search is needed.
        searched = searchable;
        if (!FillInput(wait))
            throw EIdConnClosedGracefully();
    }
}

void TIdTCPConnection::SkipLine(int timeout)
{
    for (;;) {
        const char* data = FInput.data() + FInputStart;
        const size_t available = FInputEnd - FInputStart;
        const void* hit = std::memchr(data, '\n', available);
        // Without an LF, all pending bytes are taken, so the input does not grow with the skipped
        // line. Each piece is checked against the bound.
        const size_t taken = hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) + 1 : available;
        CheckBound(taken);
        Consume(taken);
        if (taken > 0)
            ReportProgress(TWorkMode::wmRead, static_cast<int64_t>(taken));
        if (hit)
            return;
        if (!FillInput(timeout))
            throw EIdConnClosedGracefully();
    }
}

std::string TIdTCPConnection::ReceiveNonBlankLine()
{
    for (;;) {
        // Every line read here is consumed, blank ones included. Under ReceiveReply's bound, the
        // blank lines count toward it.
        std::string line = Trim(ReceiveLine());
        if (!line.empty())
            return line;
    }
}

void TIdTCPConnection::ReceiveBytes(void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    auto* out = static_cast<char*>(buffer);
    const auto wanted = static_cast<size_t>(count);
    const int wait = EffectiveTimeout(-1);
    // The whole count is checked against the bound at the start, so a request over the bound fails
    // before anything is read.
    CheckBound(wanted);
    size_t got = 0;
    try {
        while (got < wanted) {
            const size_t available = FInputEnd - FInputStart;
            if (available > 0) {
                const size_t taken = std::min(available, wanted - got);
                std::memcpy(out + got, FInput.data() + FInputStart, taken);
                Consume(taken);
                got += taken;
                continue;
            }
            // Large remainders go straight into the caller's buffer.
            bool more = false;
            // With the input empty and ReadChunk or more still wanted, recv writes straight into
            // the caller's buffer. FConsumed is raised by hand because these bytes never pass
            // through FInput.
            if (wanted - got >= ReadChunk) {
                const size_t direct = ReceiveSome(out + got, wanted - got, wait);
                got += direct;
                FConsumed += direct;
                more = direct > 0;
            } else {
                more = FillInput(wait);
            }
            if (!more)
                throw EIdConnClosedGracefully();
        }
    } catch (...) {
        // On any failure the bytes already copied out go back to the front of the input, so a
        // retry sees them again.
        Unconsume(out, got);
        throw;
    }
    // Progress is reported once, for the whole count, and only on success.
    ReportProgress(TWorkMode::wmRead, count);
}

void TIdTCPConnection::ReceiveReply()
{
    // The bound covers the whole reply, continuation lines and blank lines before it included. The
    // destructor restores the previous bound whether the reply succeeds or throws.
    const TInputBound bound(*this, MaxReplySize, [] { throw EIdReplyTooLarge(); });
    std::vector<std::string> lines{ReceiveNonBlankLine()};
    // A fourth character of '-' marks a multi-line reply. Lines are read until one starts with the
    // code and a space, compared ignoring case, or is shorter than 4 characters. For example,
    // "250-Hi", "250-SIZE", "250 OK" gives three lines.
    if (lines.front().size() > 3 && lines.front()[3] == '-') {
        const std::string lastStart = lines.front().substr(0, 3) + " ";
        for (;;) {
            std::string line = ReceiveNonBlankLine();
            const bool last = line.size() < 4 || SameTextIgnoringCase(std::string_view(line).substr(0, 4), lastStart);
            lines.push_back(std::move(line));
            if (last)
                break;
        }
    }
    FLastReply.ParseLines(lines);
}

int16_t TIdTCPConnection::CheckReply(int16_t code, const TIdReplyCodes& allowed)
{
    if (allowed.empty() || std::find(allowed.begin(), allowed.end(), code) != allowed.end())
        return code;
    // RaiseReplyError is declared noreturn, so no return is needed after it. It reports
    // FLastReply's code and text, not the code argument.
    RaiseReplyError();
}

void TIdTCPConnection::RaiseReplyError()
{
    throw EIdProtocolReplyError(FLastReply.NumericCode, FLastReply.MessageText());
}

int16_t TIdTCPConnection::AwaitReply(const TIdReplyCodes& allowed)
{
    ReceiveReply();
    return CheckReply(FLastReply.NumericCode, allowed);
}

int16_t TIdTCPConnection::SendCommandExpecting(std::string_view line, const TIdReplyCodes& allowed)
{
    CheckNotBusy();
    SendLine(line);
    return AwaitReply(allowed);
}

int16_t TIdTCPConnection::SendCommand(std::string_view line, int16_t expected)
{
    // An expected code of -1 becomes the empty list, which CheckReply treats as allowing any code.
    return SendCommandExpecting(line, expected == -1 ? TIdReplyCodes{} : TIdReplyCodes{expected});
}

void TIdTCPConnection::DeliverLine(const TIdCaptureTarget& target, std::string& line) const
{
    // The line is moved into the list, so the caller's string is left in a moved-from state.
    if (auto* const* list = std::get_if<TStringList*>(&target))
        (*list)->Add(std::move(line));
    else
        WriteStreamLine(*std::get<TStream*>(target), line);
}

void TIdTCPConnection::ReceiveLinesUntil(TIdCaptureTarget target, std::string_view delimiter, bool dotUnstuff)
{
    // The null check covers either alternative of the variant.
    if (std::visit([](auto* object) { return object == nullptr; }, target))
        throw EIdObjectTypeNotSupported();
    BeginProgress(TWorkMode::wmRead, 0);
    try {
        for (;;) {
            std::string line = ReceiveLine();
            // The delimiter is compared before unstuffing. With the delimiter ".", the line ".."
            // is delivered as "." and does not end the capture.
            if (line == delimiter)
                break;
            if (dotUnstuff && line.starts_with(".."))
                line.erase(0, 1);
            DeliverLine(target, line);
        }
    } catch (...) {
        // EndProgress runs on both the throwing path and the normal one, so each BeginProgress is
        // matched.
        EndProgress(TWorkMode::wmRead);
        throw;
    }
    EndProgress(TWorkMode::wmRead);
}
