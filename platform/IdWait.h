// The waits of the connection: on a socket, or on work done off the caller's
// thread, in slices of at most WaitSliceMs with the caller's wait hook run
// between them, so that a window on the calling thread stays alive.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

// Called between the slices of a wait; it may throw, and the wait then ends
// with that exception.
using TIdWaitHook = std::function<void()>;

inline constexpr int WaitSliceMs = 50;

using TIdWaitDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The deadline of a wait of timeout milliseconds; none for 0 or less.
TIdWaitDeadline WaitDeadline(int timeout);

// Waits until the descriptor reports one of the poll events (or an error or
// hang-up), or the deadline passes: false then. A failure of poll raises
// EIdSocketError. Without a hook the wait is one poll.
bool WaitForDescriptor(int descriptor, short events, const TIdWaitDeadline& deadline, const TIdWaitHook& hook);

// Runs the work on a thread of its own and waits for its end; an exception of
// the work is raised again here. When the hook throws, the wait ends at once
// and the work is abandoned: it runs to its end on its thread, so it must own
// everything it touches (capture by value or by shared pointer).
void AwaitOffThread(std::function<void()> work, const TIdWaitHook& hook);
