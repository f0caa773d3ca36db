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

    // Milliseconds the reply to "QUIT" is waited for at most.
    static constexpr int QuitReplyTimeout = 5000;

    // Connects, reads the greeting and logs in. A refusal ends the connection
    // with "QUIT" (its reply unread) and is raised again. A user name or
    // password holding CR, LF or NUL is refused before anything is connected
    // or sent.
    void OpenConnection(int timeout) override;
    // While connected: sends "QUIT", reads its reply (at most
    // QuitReplyTimeout) and closes; the server commits the session's
    // deletions then. A "-ERR" (the server refused to remove the marked
    // messages) raises EIdProtocolReplyError after the close; so does any
    // failure of the exchange, saying what became of the marks, except that
    // a server gone, silent or refusing is no failure when the session marked
    // nothing. Closed, it only runs the close again.
    void CloseConnection() override;
    // Reads a reply and gives it the code 1 for "+OK" or 2 for "-ERR".
    int16_t AwaitReply(const TIdReplyCodes& allowed) override;

    // The count of a STAT reply; "Invalid STAT reply from the server." when
    // the reply gives something else.
    int FetchMessageCount();
    // -1 when the reply gives no size in 0 to 2147483647.
    int FetchMessageSize(int messageNumber);
    // Appends the header block to the message and applies it; always true.
    bool FetchHeaderOnly(int messageNumber, TIdMessage& message);
    // Appends the whole message; false when the server refused it.
    bool FetchWholeMessage(int messageNumber, TIdMessage& message);
    // Always true; a refusal raises.
    bool MarkDeleted(int messageNumber);
    // DELE commands the server accepted in the current session, until its QUIT.
    int MarkedForDeletion() const { return FMarkedForDeletion; }

    // Every operation that sends a command raises EIdConnectionBusy, with
    // nothing sent, while another exchange on this client goes on. An
    // exchange that fails part-way (time-out, too long line or reply, peer
    // close, a handler or the wait hook throwing) ends the session without
    // "QUIT", so that the server commits nothing of it; the failure then
    // says how many deletions of the session were lost.

private:
    // The command and its one-line reply; a failure of the send or the read
    // ends the session.
    int16_t SendSessionCommand(const std::string& line, int16_t expected);
    // The command of a multi-line response; every failure but a refusal
    // ends the session.
    int16_t SendMultiLineCommand(const std::string& line, int16_t expected);
    // Only inside a handler: drops the connection without "QUIT" and raises
    // the exception being handled, naming the deletions that are lost.
    [[noreturn]] void EndFailedSession();
    // Only inside a handler of a failed QUIT exchange, the connection
    // dropped: raises the exception being handled unless nothing is lost.
    void EndFailedQuit(int marked, bool told);
    // The end of a refused login: "QUIT" while connected, no reply read.
    void QuitWithoutReply();

    std::string FUsername;
    std::string FPassword;
    bool FAPOP = false;
    // DELE commands the server accepted in the current session.
    int FMarkedForDeletion = 0;
};
