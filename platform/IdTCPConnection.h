// A TCP connection over a blocking POSIX socket: line and byte reads from an
// input buffer of its own, line and byte sends, server replies, and the
// capture of a multi-line response.
#pragma once

#include "Classes.h"
#include "IdComponent.h"
#include "IdRFCReply.h"
#include "IdTCPExceptions.h"
#include "IdWait.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class TIdMaxLineAction : uint8_t { maException, maSplit };

using TNotifyEvent = std::function<void(TComponent& sender)>;
// Reply codes a command allows; an empty list allows any.
using TIdReplyCodes = std::vector<int16_t>;
// Where a capture puts its lines; a null target is refused.
using TIdCaptureTarget = std::variant<TStringList*, TStream*>;

class TIdTCPConnection : public TIdComponent {
public:
    explicit TIdTCPConnection(TComponent* owner = nullptr);
    ~TIdTCPConnection() override;

    // Milliseconds a read waits for more data; 0 waits without limit.
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int milliseconds) { FReadTimeout = milliseconds; }
    // Bytes a line may hold before its terminator; 0 or less: no limit.
    int MaxLineLength() const { return FMaxLineLength; }
    void SetMaxLineLength(int length) { FMaxLineLength = length; }
    // maSplit hands a too long line out in pieces of MaxLineLength bytes.
    TIdMaxLineAction MaxLineAction() const { return FMaxLineAction; }
    void SetMaxLineAction(TIdMaxLineAction action) { FMaxLineAction = action; }
    // Clears the eighth bit of every byte received.
    bool ASCIIFilter() const { return FASCIIFilter; }
    void SetASCIIFilter(bool filter) { FASCIIFilter = filter; }

    // Called between the slices (at most WaitSliceMs each) of every wait:
    // name lookup, connect, every read and write. None by default. An
    // exception it throws leaves the operation as its failure, with nothing
    // of the input consumed.
    void SetWaitHook(TIdWaitHook hook) { FWaitHook = std::move(hook); }
    const TIdWaitHook& WaitHook() const { return FWaitHook; }

    // True while the socket is open and no read has seen the peer close it;
    // no network I/O.
    bool IsConnected() const { return FSocket >= 0 && !FClosedGracefully; }
    // Shuts down the sending direction, closes the socket, empties the input
    // and fires OnDisconnected when a connection had been opened. The base
    // raises only what that handler raises, after the socket is closed.
    virtual void CloseConnection();
    // Closes the socket at once, with no farewell to the peer, empties the
    // input and fires OnDisconnected as CloseConnection does; an exception of
    // that handler goes no further.
    void DropConnection() noexcept;

    // The bytes of the text and CR LF, all of them.
    void SendLine(std::string_view text);
    // All count bytes; a count of 0 or less sends nothing.
    void SendBytes(const void* buffer, int64_t count);
    // The bytes of the text without a line end; nothing for an empty text.
    void SendText(std::string_view text);
    // Each entry by SendLine.
    void SendLines(const TStringList& lines);

    // While the write buffer is open, sends are collected and handed to the
    // system in large pieces, so that many short lines cost few system calls.
    void OpenWriteBuffer();
    // Sends what the buffer holds; it stays open.
    void FlushWriteBuffer();
    // Sends what the buffer holds and closes it.
    void CloseWriteBuffer();
    // Closes the buffer, dropping what it holds.
    void CancelWriteBuffer() noexcept;
    bool WriteBufferOpen() const { return FWriteBuffering; }

    // The bytes up to the first terminator, without it (and, for the
    // terminator LF, without one CR before it). A timeout of -1 stands for
    // ReadTimeout, a maximum of -1 for MaxLineLength.
    std::string ReceiveLine(std::string_view terminator = "\n", int timeout = -1, int maxLength = -1);
    // The next line as ReceiveLine gives it with LF, when it holds at most
    // maxLength bytes; a longer line is consumed to its LF, its bytes dropped
    // as they arrive, so that it takes no memory, and nullopt is returned.
    std::optional<std::string> ReceiveLineWithin(size_t maxLength);
    // The first line that is not empty after trimming, trimmed; lines of
    // blanks and control characters before it are consumed.
    std::string ReceiveNonBlankLine();
    // Waits until count bytes are there and moves them out; a count of 0 or
    // less does nothing. On failure nothing is consumed.
    void ReceiveBytes(void* buffer, int64_t count);

    // Reads one reply, continuation lines included, into LastReply.
    void ReceiveReply();
    // The code, when the list is empty or holds it; else RaiseReplyError.
    int16_t CheckReply(int16_t code, const TIdReplyCodes& allowed);
    [[noreturn]] void RaiseReplyError();
    // ReceiveReply, then CheckReply with the reply's NumericCode.
    virtual int16_t AwaitReply(const TIdReplyCodes& allowed);
    // SendLine, then AwaitReply.
    int16_t SendCommandExpecting(std::string_view line, const TIdReplyCodes& allowed);
    // As SendCommandExpecting with the one code; -1 accepts any code.
    int16_t SendCommand(std::string_view line, int16_t expected);

    // Lines up to the one that equals the delimiter (consumed, not stored),
    // each added to a string list or written to a stream with CR LF; with
    // dotUnstuff a line beginning ".." loses its first ".". Runs in a read
    // phase of its own.
    void ReceiveLinesUntil(TIdCaptureTarget target, std::string_view delimiter, bool dotUnstuff);

    TIdRFCReply& LastReply() { return FLastReply; }
    const TIdRFCReply& LastReply() const { return FLastReply; }

    TNotifyEvent OnDisconnected;

protected:
    // For the client: takes over a connected socket with an empty input and
    // no memory of an earlier peer close.
    void AttachSocket(int socket);

    // The wait hook as the waits call it: counted as a running handler, so that
    // a command it starts is refused. Empty when there is no hook.
    TIdWaitHook SlicedWaitHook();
    // Raises EIdConnectionBusy when a handler of this connection runs, that
    // is, when an exchange on it is still going on.
    void CheckNotBusy() const;

    // While it lives, lines read with the maximum -1 may be as long as the
    // given length when MaxLineLength is shorter (and limited).
    class TLongLines {
    public:
        TLongLines(TIdTCPConnection& connection, int length);
        ~TLongLines();
        TLongLines(const TLongLines&) = delete;
        TLongLines& operator=(const TLongLines&) = delete;

    private:
        TIdTCPConnection& FConnection;
        int FSavedLength;
    };

    // While it lives, the reads may consume at most the given number of bytes
    // more; a read that would pass the bound calls raise (which must throw)
    // and consumes nothing. The bound before it comes back at its end.
    class TInputBound {
    public:
        TInputBound(TIdTCPConnection& connection, uint64_t bytes, void (*raise)());
        ~TInputBound();
        TInputBound(const TInputBound&) = delete;
        TInputBound& operator=(const TInputBound&) = delete;

    private:
        TIdTCPConnection& FConnection;
        uint64_t FSavedLimit;
        void (*FSavedRaise)();
    };

private:
    void CloseSocket() noexcept;
    // Hands all count bytes to the system, past the write buffer.
    void SendNow(const char* bytes, size_t count);
    // Throws what a send or read must throw when the socket is gone.
    void CheckOpen() const;
    // Waits in slices until the socket is ready for the events; EIdReadTimeout
    // when the deadline passes, EIdSocketError (the socket closed) when the
    // wait itself fails.
    void AwaitSocket(short events, const TIdWaitDeadline& deadline);
    int EffectiveMaxLineLength() const
    {
        return FMaxLineLength > 0 ? std::max(FMaxLineLength, FLongLineLength) : FMaxLineLength;
    }
    int EffectiveTimeout(int timeout) const { return timeout < 0 ? FReadTimeout : timeout; }
    // Receives at least one byte into the given room. Returns 0 when the peer
    // has closed (the socket is closed then, and the fact remembered).
    size_t ReceiveSome(char* into, size_t room, int timeout);
    // Appends what the socket has to the input; false when the peer closed.
    bool FillInput(int timeout);
    void Consume(size_t count)
    {
        FInputStart += count;
        FConsumed += count;
    }
    // Raises the bound's error when consuming count more bytes would pass it.
    void CheckBound(size_t count) const
    {
        if (count > FInputLimit - FConsumed)
            FOverBound();
    }
    // Gives bytes taken by a failed ReceiveBytes back to the input.
    void Unconsume(const char* bytes, size_t count);
    void DeliverLine(const TIdCaptureTarget& target, std::string& line) const;
    // Consumes the input up to and including the next LF, as it arrives.
    void SkipLine(int timeout);

    TIdWaitHook FWaitHook;
    int FSocket = -1;
    bool FClosedGracefully = false;
    // Whether OnDisconnected is still owed for the last connection.
    bool FOpened = false;
    std::vector<char> FInput;
    size_t FInputStart = 0;
    size_t FInputEnd = 0;
    // Bytes consumed since the connection was made, and the total they may
    // reach under the current TInputBound.
    uint64_t FConsumed = 0;
    uint64_t FInputLimit = UINT64_MAX;
    void (*FOverBound)() = nullptr;
    TIdRFCReply FLastReply;
    int FReadTimeout = 0;
    int FMaxLineLength = 16384;
    int FLongLineLength = 0;
    TIdMaxLineAction FMaxLineAction = TIdMaxLineAction::maException;
    bool FASCIIFilter = false;
    bool FWriteBuffering = false;
    std::string FWriteBuffer;
};
