#include "IdPOP3.h"

#include "IdMessage.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string_view>

namespace {

constexpr int16_t kReplyOK = 1;
constexpr int16_t kReplyERR = 2;

// Lower-case hexadecimal MD5 of the bytes.
std::string Md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw EIdException("MD5 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

// A CR or LF would end the command line early and let the rest pass as a
// command of its own; a NUL cuts the argument short on many servers.
void CheckArgument(const std::string& value, const char* what)
{
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw EIdInvalidCommandArgument(std::string("The ") + what + " contains a CR, LF or NUL character; it was not sent.");
}

// The APOP timestamp of the greeting text: from the first "<" to the first
// ">" after it, both included; empty when there is none.
std::string ApopTimestamp(const std::string& greeting)
{
    const size_t start = greeting.find('<');
    if (start == std::string::npos)
        return {};
    const size_t end = greeting.find('>', start);
    if (end == std::string::npos)
        return {};
    return greeting.substr(start, end - start + 1);
}

// The first run of characters other than blanks.
std::string_view FirstToken(std::string_view text)
{
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    text.remove_prefix(start);
    return text.substr(0, text.find(' '));
}

// The value of a text of decimal digits that fits 0 to 2147483647; -1 for
// any other text.
int DecimalCount(std::string_view digits)
{
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    const int64_t value = std::stoll(std::string(digits));
    return value > INT32_MAX ? -1 : static_cast<int>(value);
}

// Lowers the read time-out of a connection for one exchange, and restores it.
class TReadTimeoutAtMost {
public:
    TReadTimeoutAtMost(TIdTCPConnection& connection, int milliseconds)
        : FConnection(connection), FSaved(connection.ReadTimeout())
    {
        if (FSaved <= 0 || FSaved > milliseconds)
            FConnection.SetReadTimeout(milliseconds);
    }
    ~TReadTimeoutAtMost() { FConnection.SetReadTimeout(FSaved); }
    TReadTimeoutAtMost(const TReadTimeoutAtMost&) = delete;
    TReadTimeoutAtMost& operator=(const TReadTimeoutAtMost&) = delete;

private:
    TIdTCPConnection& FConnection;
    int FSaved;
};

// What became of the session's deletions, before their count.
constexpr const char* DidNotConfirm = "The server did not confirm the removal of the ";
constexpr const char* NotTold = "The server was not told to remove the ";

// Adds to the failure's message what became of the session's deletions.
void NoteLostMarks(Exception& failure, int marked, const char* what)
{
    std::string message = failure.Message();
    if (!message.ends_with("\r\n"))
        message += "\r\n";
    message += what + IntToStr(marked) + (marked == 1 ? " message" : " messages") + " marked in this session.";
    failure.SetMessage(std::move(message));
}

// The first text line of the last reply, empty when the reply had none.
std::string FirstTextLine(const TIdRFCReply& reply)
{
    return reply.Text.Count() > 0 ? reply.Text[0] : std::string();
}

} // namespace

TIdPOP3::TIdPOP3(TComponent* owner) : TIdMessageClient(owner)
{
    SetPort(110);
    FAPOP = false;
}

void TIdPOP3::OpenConnection(int timeout)
{
    CheckNotBusy();
    CheckArgument(FUsername, "user name");
    if (!FAPOP)
        CheckArgument(FPassword, "password");
    TIdMessageClient::OpenConnection(timeout);
    FMarkedForDeletion = 0;
    try {
        AwaitReply({kReplyOK});
        if (!FAPOP) {
            SendSessionCommand("USER " + FUsername, kReplyOK);
            SendSessionCommand("PASS " + FPassword, kReplyOK);
        } else {
            const std::string timestamp = ApopTimestamp(FirstTextLine(LastReply()));
            if (timestamp.empty())
                throw EIdException("Server do not support APOP (no timestamp)");
            SendSessionCommand("APOP " + FUsername + " " + Md5Hex(timestamp + FPassword), kReplyOK);
        }
    } catch (...) {
        // A failure of the close itself replaces the login's failure; a
        // session out of step has been dropped already.
        QuitWithoutReply();
        throw;
    }
}

void TIdPOP3::QuitWithoutReply()
{
    try {
        if (IsConnected())
            SendLine("QUIT");
    } catch (...) {
        TIdMessageClient::CloseConnection();
        throw;
    }
    TIdMessageClient::CloseConnection();
}

void TIdPOP3::CloseConnection()
{
    if (!IsConnected()) {
        TIdMessageClient::CloseConnection();
        return;
    }
    CheckNotBusy();
    const TReadTimeoutAtMost shortWait(*this, QuitReplyTimeout);
    const int marked = FMarkedForDeletion;
    FMarkedForDeletion = 0;
    bool told = false;
    try {
        SendLine("QUIT");
        told = true;
        AwaitReply({});
    } catch (...) {
        DropConnection();
        EndFailedQuit(marked, told);
        return;
    }
    TIdMessageClient::CloseConnection();
    // Of a session that marked nothing a refusal loses nothing, as a server
    // gone at QUIT does not; one that marked messages says so as a silent
    // server's does.
    if (LastReply().NumericCode != kReplyOK && marked > 0) {
        try {
            RaiseReplyError();
        } catch (Exception& refusal) {
            NoteLostMarks(refusal, marked, DidNotConfirm);
            throw;
        }
    }
}

void TIdPOP3::EndFailedQuit(int marked, bool told)
{
    try {
        throw;
    } catch (Exception& failure) {
        // A server that has gone or stays silent has lost nothing of a
        // session that marked nothing: most often it ended the session itself
        // while it sat idle.
        const bool serverGone = dynamic_cast<EIdConnClosedGracefully*>(&failure)
            || dynamic_cast<EIdSocketError*>(&failure) || dynamic_cast<EIdReadTimeout*>(&failure);
        if (marked == 0 && serverGone)
            return;
        if (marked > 0)
            NoteLostMarks(failure, marked, told ? DidNotConfirm : NotTold);
        throw;
    }
}

int16_t TIdPOP3::AwaitReply(const TIdReplyCodes& allowed)
{
    try {
        ReceiveReply();
    } catch (...) {
        EndFailedSession();
    }
    TIdRFCReply& reply = LastReply();
    if (SameTextIgnoringCase(reply.TextCode, "+OK"))
        reply.NumericCode = kReplyOK;
    else if (SameTextIgnoringCase(reply.TextCode, "-ERR"))
        reply.NumericCode = kReplyERR;
    else
        throw EIdException("Unrecognized POP3 Response Header:\n\"" + reply.MessageText() + "\"");
    return CheckReply(reply.NumericCode, allowed);
}

int TIdPOP3::FetchMessageCount()
{
    SendSessionCommand("STAT", kReplyOK);
    const std::string text = FirstTextLine(LastReply());
    const std::string_view count = FirstToken(text);
    if (count.empty())
        return 0;
    const int value = DecimalCount(count);
    if (value < 0)
        throw EIdException("Invalid STAT reply from the server.\r\n" + LastReply().MessageText());
    return value;
}

int TIdPOP3::FetchMessageSize(int messageNumber)
{
    SendSessionCommand("LIST " + IntToStr(messageNumber), kReplyOK);
    const std::string text = FirstTextLine(LastReply());
    if (text.empty())
        return -1;
    const size_t blank = text.find(' ');
    const int size = StrToIntDef(blank == std::string::npos ? std::string_view(text) : std::string_view(text).substr(blank + 1), -1);
    return size < 0 ? -1 : size;
}

bool TIdPOP3::FetchHeaderOnly(int messageNumber, TIdMessage& message)
{
    SendMultiLineCommand("TOP " + IntToStr(messageNumber) + " 0", kReplyOK);
    std::string lastLine;
    try {
        ReadMessageHeader(message, ".", lastLine);
    } catch (...) {
        // Only a failure of the header processing comes after the end line.
        if (lastLine != ".")
            EndFailedSession();
        throw;
    }
    return true;
}

bool TIdPOP3::FetchWholeMessage(int messageNumber, TIdMessage& message)
{
    if (SendMultiLineCommand("RETR " + IntToStr(messageNumber), -1) != kReplyOK)
        return false;
    std::string lastLine;
    try {
        ReadMessageHeader(message, "", lastLine);
        if (lastLine.empty())
            ReadMessageBody(message, ".");
    } catch (...) {
        // The response is over only when the header block ended at ".".
        if (lastLine != ".")
            EndFailedSession();
        throw;
    }
    return true;
}

bool TIdPOP3::MarkDeleted(int messageNumber)
{
    SendSessionCommand("DELE " + IntToStr(messageNumber), kReplyOK);
    ++FMarkedForDeletion;
    return true;
}

int16_t TIdPOP3::SendSessionCommand(const std::string& line, int16_t expected)
{
    CheckNotBusy();
    try {
        SendLine(line);
    } catch (...) {
        EndFailedSession();
    }
    return AwaitReply(expected == -1 ? TIdReplyCodes{} : TIdReplyCodes{expected});
}

int16_t TIdPOP3::SendMultiLineCommand(const std::string& line, int16_t expected)
{
    CheckNotBusy();
    try {
        return SendSessionCommand(line, expected);
    } catch (const EIdProtocolReplyError&) {
        // "-ERR" is a one-line reply: the session is in step.
        throw;
    } catch (...) {
        // Even an unrecognised status line may be followed by a data block.
        EndFailedSession();
    }
}

void TIdPOP3::EndFailedSession()
{
    const int lost = FMarkedForDeletion;
    FMarkedForDeletion = 0;
    DropConnection();
    if (lost == 0)
        throw;
    try {
        throw;
    } catch (Exception& failure) {
        NoteLostMarks(failure, lost, NotTold);
        throw;
    }
}
