// The peak resident memory of one program, measured on that program alone.
// The kernel's peak of a process (VmHWM) belongs to its address space, which
// exec replaces: read in the program itself, or in another program stopped at
// its exit, it holds nothing of the process that started it. The peak that
// getrusage gives for children does: it counts the parent's memory copied by
// the fork before the exec.
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// A field in kB of /proc/PID/status ("self" for this process), 0 when absent.
inline long StatusKilobytes(const std::string& process, const char* field)
{
    std::ifstream status("/proc/" + process + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// This program's own peak resident memory so far, in kB.
inline long OwnPeakKilobytes()
{
    return StatusKilobytes("self", "VmHWM");
}

// This program's resident memory now, in kB.
inline long OwnResidentKilobytes()
{
    return StatusKilobytes("self", "VmRSS");
}

// Lets this program's peak start again from its present resident memory.
inline void ResetOwnPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct TChildRun {
    int Status = -1;      // as waitpid gives it
    long PeakKilobytes = 0; // 0 when it could not be read
};

// Runs the program with its arguments (found on PATH) and waits for its end;
// its peak is read when it stops at its exit, before its memory is released.
inline TChildRun RunMeasuringPeak(const std::vector<std::string>& command)
{
    TChildRun run;
    int ready[2];
    if (::pipe(ready) != 0)
        return run;
    const pid_t child = ::fork();
    if (child == 0) {
        // Waits until the parent has taken hold of it, so that its exit is seen.
        ::close(ready[1]);
        char go;
        if (::read(ready[0], &go, 1) != 1)
            ::_exit(127);
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(ready[0]);
    const bool traced = child > 0 && ::ptrace(PTRACE_SEIZE, child, nullptr, PTRACE_O_TRACEEXIT) == 0;
    if (child > 0 && ::write(ready[1], "g", 1) != 1)
        std::perror("RunMeasuringPeak");
    ::close(ready[1]);
    if (child < 0)
        return run;
    if (!traced)
        std::fprintf(stderr, "RunMeasuringPeak: cannot trace %s; its peak is not measured\n", command[0].c_str());
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, 0) < 0)
            return run;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            run.Status = status;
            return run;
        }
        if (!WIFSTOPPED(status))
            continue;
        int signal = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.PeakKilobytes = StatusKilobytes(std::to_string(child), "VmHWM");
            signal = 0;
        } else if (status >> 16 != 0) {
            // Another event stop (a group stop of a seized process) passes no signal on.
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, child, nullptr, signal);
    }
}
