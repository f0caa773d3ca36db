#include "IdPOP3.h"

#include "IdMessage.h"

#include <openssl/evp.h>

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
    CheckArgument(FUsername, "user name");
    if (!FAPOP)
        CheckArgument(FPassword, "password");
    TIdMessageClient::OpenConnection(timeout);
    try {
        AwaitReply({kReplyOK});
        if (!FAPOP) {
            SendCommand("USER " + FUsername, kReplyOK);
            SendCommand("PASS " + FPassword, kReplyOK);
        } else {
            const std::string timestamp = ApopTimestamp(FirstTextLine(LastReply()));
            if (timestamp.empty())
                throw EIdException("Server do not support APOP (no timestamp)");
            SendCommand("APOP " + FUsername + " " + Md5Hex(timestamp + FPassword), kReplyOK);
        }
    } catch (...) {
        // A failure of the close itself replaces the login's failure.
        CloseConnection();
        throw;
    }
}

void TIdPOP3::CloseConnection()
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

int16_t TIdPOP3::AwaitReply(const TIdReplyCodes& allowed)
{
    try {
        ReceiveReply();
    } catch (...) {
        EndSessionOutOfStep();
        throw;
    }
    TIdRFCReply& reply = LastReply();
    if (SameTextIgnoringCase(reply.TextCode, "+OK"))
        reply.NumericCode = kReplyOK;
    else if (SameTextIgnoringCase(reply.TextCode, "-ERR"))
        reply.NumericCode = kReplyERR;
    else
        throw EIdException("Unrecognized POP3 Response Header:\n\"" + reply.Text.Text() + "\"");
    return CheckReply(reply.NumericCode, allowed);
}

int TIdPOP3::FetchMessageCount()
{
    SendCommand("STAT", kReplyOK);
    const std::string text = FirstTextLine(LastReply());
    if (text.empty())
        return 0;
    const size_t blank = text.find(' ');
    return StrToInt(blank == std::string::npos ? std::string_view() : std::string_view(text).substr(0, blank));
}

int TIdPOP3::FetchMessageSize(int messageNumber)
{
    SendCommand("LIST " + IntToStr(messageNumber), kReplyOK);
    const std::string text = FirstTextLine(LastReply());
    if (text.empty())
        return -1;
    const size_t blank = text.find(' ');
    return StrToIntDef(blank == std::string::npos ? std::string_view(text) : std::string_view(text).substr(blank + 1), -1);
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
            EndSessionOutOfStep();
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
            EndSessionOutOfStep();
        throw;
    }
    return true;
}

bool TIdPOP3::MarkDeleted(int messageNumber)
{
    SendCommand("DELE " + IntToStr(messageNumber), kReplyOK);
    return true;
}

int16_t TIdPOP3::SendMultiLineCommand(const std::string& line, int16_t expected)
{
    try {
        return SendCommand(line, expected);
    } catch (const EIdProtocolReplyError&) {
        // "-ERR" is a one-line reply: the session is in step.
        throw;
    } catch (...) {
        // Even an unrecognised status line may be followed by a data block.
        EndSessionOutOfStep();
        throw;
    }
}

void TIdPOP3::EndSessionOutOfStep() noexcept
{
    // No QUIT: the server is to commit nothing of a session that failed.
    DropConnection();
}
