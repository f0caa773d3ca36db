// A peer for network tests: a thread on 127.0.0.1 that plays a fixed table of
// exchanges against a client and records every line the client sent.
#pragma once

#include "Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// One step of a script. The first connection is accepted before the first step.
struct ScriptStep {
    enum class TKind {
        Send,        // send Bytes exactly as they are
        Expect,      // read one line from the client; it must be Bytes followed by CR LF
        ExpectClose, // the client must close the connection without sending more
        Close,       // close the connection (the client reads what was sent, then the end)
        Reset,       // reset the connection: the client's next send or read fails
        Accept,      // close the connection if still open, then accept the next one
        Pause,       // wait Duration without reading or sending
        Flood,       // send Bytes Repeats times (0: until the time-out) until the
                     // client closes the connection, which it must do without sending;
                     // Duration apart when it is given (a trickle)
    };

    TKind Kind;
    std::string Bytes;
    std::chrono::milliseconds Duration{0};
    std::size_t Repeats = 0;

    static ScriptStep Send(std::string bytes);
    // The text followed by CR LF.
    static ScriptStep SendLine(const std::string& text);
    static ScriptStep Expect(std::string line);
    static ScriptStep ExpectClose();
    static ScriptStep Close();
    static ScriptStep Reset();
    static ScriptStep Accept();
    static ScriptStep Pause(std::chrono::milliseconds duration);
    static ScriptStep Flood(std::string bytes, std::size_t repeats = 0);
    // Bytes Repeats times, Interval apart: a flood as a slow server sends it.
    static ScriptStep Trickle(std::string bytes, std::size_t repeats, std::chrono::milliseconds interval);
};

// Listens from construction on, so Port() can be handed to a client at once.
// Every wait for the client (a connection, a line, the close) and every flood
// is bounded by the time-out; the first mismatch or time-out ends the script
// and closes the connection, so a client under test sees the end instead of
// hanging.
// Results are read from the test's thread through Finish() and the accessors
// after it, which join the server's thread first.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<ScriptStep> script,
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return FPort; }

    // Waits until the script is over. Success when every step was played as
    // written; otherwise a failure whose message is the transcript. Call it
    // when the client has done its part: a connection the client still holds
    // open at the end is then closed without waiting for the client.
    testing::AssertionResult Finish();

    // Each of these waits for the script's end first (as Finish does).
    // The lines the client sent, over all connections, without their CR LF.
    const std::vector<std::string>& ReceivedLines();
    // What happened, one entry per line: "S: " sent, "C: " received, "!! " a problem.
    std::string Transcript();
    int Connections();

private:
    enum class TWait { Ready, TimedOut, Interrupted };
    enum class TRead { Line, Closed, Failed };

    void Run();
    bool Play(const ScriptStep& step);
    bool AcceptNext();
    bool SendAll(const std::string& bytes);
    bool Flood(const ScriptStep& step);
    enum class TSend { Sent, Closed, Failed };
    TSend SendUnlessClosed(const std::string& bytes);
    TRead ReadLine(std::string& line);
    void CloseGracefully();
    TWait WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline, bool lingering);
    std::chrono::steady_clock::time_point Deadline() const;
    void Wake();
    void Join();
    void Note(const std::string& prefix, std::string_view bytes);
    void Problem(const std::string& text);

    std::vector<ScriptStep> FScript;
    std::chrono::milliseconds FTimeout;
    UniqueFd FListener;
    UniqueFd FWakeRead;
    UniqueFd FWakeWrite;
    uint16_t FPort = 0;
    std::atomic<bool> FFinishing{false};
    std::atomic<bool> FStopping{false};

    // Touched only by the server's thread until it is joined.
    UniqueFd FConnection;
    std::string FInput;
    std::vector<std::string> FReceived;
    std::vector<std::string> FTranscript;
    std::vector<std::string> FProblems;
    int FConnections = 0;

    std::thread FThread;
};
