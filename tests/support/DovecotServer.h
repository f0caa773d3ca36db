// A private Dovecot POP3 server for tests: its own configuration, users,
// maildirs and port in a fresh temporary state folder on 127.0.0.1, started
// by the constructor and stopped (exactly that instance) by the destructor.
// Users: "alice" with password "secret", "bob" with password "bobsecret".
// Needs root and Debian's dovecot-pop3d; see Available().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

class DovecotServer {
public:
    // Whether a server can be started here: Dovecot installed and running as root.
    static bool Available();
    // Why not, for KV_REQUIRE; empty when available.
    static std::string UnavailableReason();

    // Starts the server and waits (bounded) until it greets on its port.
    // Raises std::runtime_error, with the server's log, when it does not come up.
    // Create it on the thread that keeps it: the server is told to end when
    // the creating thread ends.
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    uint16_t Port() const { return FPort; }
    const std::filesystem::path& StateDir() const { return FStateDir; }
    std::filesystem::path Maildir(const std::string& user) const;

    // Delivers a message into the user's Maildir/new (CR LF stored as LF, as a
    // maildir keeps it; the server sends CR LF again). Messages are listed in
    // the order they were added; the result is the number of this one among
    // the user's added messages, which is its POP3 number while none is deleted.
    int AddMessage(const std::string& user, std::string_view bytes);

    // The start-up output and the server's log, for failure messages.
    std::string Log() const;

private:
    void WriteFiles();
    bool Launch();
    void Stop() noexcept;

    std::filesystem::path FStateDir;
    uint16_t FPort = 0;
    pid_t FPid = -1;
    std::map<std::string, std::filesystem::path> FHomes;
    std::map<std::string, int> FAdded;
    unsigned FSequence = 0;
};
