// The client side of POP3: login with USER and PASS or with APOP, STAT, LIST,
// TOP, RETR, DELE and QUIT over one TCP connection, every reply classified as
// "+OK" or "-ERR".
#pragma once

#include "IdMessageClient.h"

#include <cstdint>
#include <string>

// A user name or password that would break the command line it is sent in.
class EIdInvalidCommandArgument : public EIdException {
public:
    using EIdException::EIdException;
};

class TIdPOP3 : public TIdMessageClient {
public:
    explicit TIdPOP3(TComponent* owner = nullptr);

    const std::string& Username() const { return FUsername; }
    void SetUsername(std::string username) { FUsername = std::move(username); }
    const std::string& Password() const { return FPassword; }
    void SetPassword(std::string password) { FPassword = std::move(password); }
    bool APOP() const { return FAPOP; }
    void SetAPOP(bool apop) { FAPOP = apop; }

    // Connects, reads the greeting and logs in. A failure after the connect
    // ends the connection (with "QUIT" while it stands) and is raised again.
    // A user name or password holding CR, LF or NUL is refused before
    // anything is connected or sent.
    void OpenConnection(int timeout) override;
    // Sends "QUIT" while connected, without reading the reply, then closes.
    void CloseConnection() override;
    // Reads a reply and gives it the code 1 for "+OK" or 2 for "-ERR".
    int16_t AwaitReply(const TIdReplyCodes& allowed) override;

    int FetchMessageCount();
    // -1 when the reply gives no size.
    int FetchMessageSize(int messageNumber);
    // Appends the header block to the message and applies it; always true.
    bool FetchHeaderOnly(int messageNumber, TIdMessage& message);
    // Appends the whole message; false when the server refused it.
    bool FetchWholeMessage(int messageNumber, TIdMessage& message);
    // Always true; a refusal raises.
    bool MarkDeleted(int messageNumber);

private:
    // A reply or multi-line response that failed part-way leaves its rest
    // unread; the session is ended so no later command takes it for a reply.
    void EndSessionOutOfStep() noexcept;
    // The command of a multi-line response; every failure but a refusal
    // ends the session.
    int16_t SendMultiLineCommand(const std::string& line, int16_t expected);

    std::string FUsername;
    std::string FPassword;
    bool FAPOP = false;
};
