// Shared helpers of the checker's logic tests: scripted POP3 sessions of the
// check and of a later download, and an account for a server on loopback.
#pragma once

#include "Corpus.h"
#include "Pop3Script.h"
#include "ScriptedServer.h"
#include "ShellLink.h"
#include "udm.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

// TOP n 0 and LIST n of one message, as the check asks for them.
inline std::vector<ScriptStep> Listing(int number, const std::string& message)
{
    const std::string n = std::to_string(number);
    return {S::Expect("TOP " + n + " 0"), S::SendLine("+OK"), S::Send(ServeHeaderAsPop3(message)),
        S::Expect("LIST " + n), S::SendLine("+OK " + n + " " + std::to_string(Pop3Size(message)))};
}

// A whole check of the messages: login, STAT, listing, then the end, QUIT
// and its reply unless given.
inline std::vector<ScriptStep> CheckScript(const std::vector<std::string>& messages, std::vector<ScriptStep> end = Quit())
{
    std::vector<ScriptStep> steps = Login();
    size_t total = 0;
    for (const std::string& message : messages)
        total += Pop3Size(message);
    steps.push_back(S::Expect("STAT"));
    steps.push_back(S::SendLine("+OK " + std::to_string(messages.size()) + " " + std::to_string(total)));
    for (size_t k = 0; k < messages.size(); ++k) {
        const auto listing = Listing(static_cast<int>(k + 1), messages[k]);
        steps.insert(steps.end(), listing.begin(), listing.end());
    }
    steps.insert(steps.end(), end.begin(), end.end());
    return steps;
}

// The check of a later session that message n is still the listed one.
inline std::vector<ScriptStep> Recheck(int number, const std::string& message)
{
    const std::string n = std::to_string(number);
    return {S::Expect("LIST " + n), S::SendLine("+OK " + n + " " + std::to_string(Pop3Size(message))),
        S::Expect("TOP " + n + " 0"), S::SendLine("+OK"), S::Send(ServeHeaderAsPop3(message))};
}

// A later session: login, the check that message n is the listed one, then
// the given steps.
inline std::vector<ScriptStep> LaterSession(int number, const std::string& message, std::vector<ScriptStep> then)
{
    return Steps({{S::Accept()}, Login(), Recheck(number, message), std::move(then)});
}

inline std::vector<ScriptStep> Retrieval(int number, const std::string& message)
{
    return {S::Expect("RETR " + std::to_string(number)), S::SendLine("+OK"), S::Send(ServeAsPop3(message))};
}

inline TPOP3Rec AccountAt(uint16_t port, const std::string& user = "alice", const std::string& password = "secret")
{
    TPOP3Rec account;
    account.Address = user + "@example.org";
    account.Host = "127.0.0.1";
    account.Port = port;
    account.User = user;
    account.Password = password;
    return account;
}

// A message whose header passes one of the reader's bounds, named by what
// it holds; Cut tells whether the reader keeps only part of its header.
struct THeaderBoundMessage {
    const char* Name;
    std::string Text;
    bool Cut;
    // How the subject cell begins.
    std::string SubjectStart;
};

inline void PrintTo(const THeaderBoundMessage& message, std::ostream* out)
{
    *out << message.Name;
}

// A References line of 21 KB (over the line bound), a subject line of 2 MB,
// and a To of 50,000 recipients, one to a continuation line, which makes a
// header block of 5.5 MB (over the block bound).
inline std::vector<THeaderBoundMessage> HeaderBoundMessages()
{
    const std::string head = "From: big@example.org\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n";
    std::string references = "References:";
    while (references.size() < 21 * 1024)
        references += " <" + std::to_string(references.size()) + "@example.org>";
    std::string recipients = "To: ";
    for (int k = 0; k < 50000; ++k) {
        recipients += (k > 0 ? ",\r\n " : "") + std::string("\"Příjemce ") + std::to_string(k) + " "
            + std::string(70, 'n') + "\" <r" + std::to_string(k) + "@example.org>";
    }
    return {
        {"ReferencesLineOf21KB", head + "Subject: Odkazy\r\n" + references + "\r\n\r\nBody.\r\n", false, "Odkazy"},
        {"SubjectLineOf2MB", head + "Subject: Předmět " + std::string(2 << 20, 'x') + "\r\n\r\nBody.\r\n", false,
            "Předmět xxx"},
        {"HeaderBlockOf5MB", head + "Subject: Příjemci\r\n" + recipients + "\r\n\r\nBody.\r\n", true, "Příjemci"},
    };
}

// Frees what a test left in the logic's global state.
class TCheckerStateGuard {
public:
    TCheckerStateGuard() = default;
    ~TCheckerStateGuard()
    {
        MessageHeaders().clear();
        ResetAbort();
        SetNotifyWindow(nullptr);
        SetShellOpener(nullptr);
    }
    TCheckerStateGuard(const TCheckerStateGuard&) = delete;
    TCheckerStateGuard& operator=(const TCheckerStateGuard&) = delete;
};
