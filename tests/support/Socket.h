// Small POSIX socket pieces the test helpers share: an owned descriptor and
// loopback listening and connecting.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : FFd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    void Reset(int fd = -1);

private:
    int FFd = -1;
};

// A socket listening on 127.0.0.1; port 0 picks a free ephemeral port.
// Raises std::system_error.
UniqueFd ListenOnLoopback(uint16_t port = 0);
// A socket bound to an ephemeral port of 127.0.0.1 that does not listen: a
// connect there is refused, and while it stays open no other program can
// take the port. Raises std::system_error.
UniqueFd BoundOnLoopback();
// The local port a socket is bound to.
uint16_t LocalPort(int fd);
// A blocking socket connected to 127.0.0.1:port. Raises std::system_error.
UniqueFd ConnectToLoopback(uint16_t port);
// The C library's text for an errno value.
std::string ErrorText(int code);
