/*
 * Implements the sliced waits. A socket wait loops on poll: with a hook each poll lasts at most
 * one slice, and the hook runs between polls until the descriptor is ready or the deadline from
 * WaitDeadline passes. Work handed off runs on a detached thread that shares a TOffThreadState
 * with the caller through a shared pointer. The worker stores its outcome under the mutex and
 * signals; the caller waits on the condition in slices, runs the hook unlocked between them, and
 * finally rethrows any stored exception.
 */
#include "IdWait.h"

#include "IdTCPExceptions.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds the next poll may wait: a slice when there is a hook, else
// everything up to the deadline (-1: without limit).
int NextPollTimeout(const TIdWaitDeadline& deadline, bool sliced)
{
    // Without a hook the timeout starts as -1, poll's wait without limit; with one it starts as a
    // slice.
    int timeout = sliced ? WaitSliceMs : -1;
    if (deadline) {
        // Rounding up keeps 0.4 ms left from becoming a 0 ms poll that returns at once; a passed
        // deadline gives a negative count, clamped to 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        const int bounded = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT32_MAX));
        // For example, sliced with 30 ms left gives min(50, 30) = 30; unsliced with 30 ms left
        // gives 30; unsliced without a deadline stays -1.
        timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
    }
    return timeout;
}

// What the caller of AwaitOffThread and the work's thread share.
struct TOffThreadState {
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    std::exception_ptr Failure;
};

} // namespace

TIdWaitDeadline WaitDeadline(int timeout)
{
    if (timeout <= 0)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeout);
}

bool WaitForDescriptor(int descriptor, short events, const TIdWaitDeadline& deadline, const TIdWaitHook& hook)
{
    for (;;) {
        pollfd wanted{descriptor, events, 0};
        const int ready = ::poll(&wanted, 1, NextPollTimeout(deadline, static_cast<bool>(hook)));
        if (ready > 0)
            return true;
        // An EINTR falls through, so an interrupted poll is retried after the deadline check and
        // the hook.
        if (ready < 0 && errno != EINTR)
            throw EIdSocketError(errno);
        if (deadline && Clock::now() >= *deadline)
            return false;
        if (hook)
            hook();
    }
}

void AwaitOffThread(std::function<void()> work, const TIdWaitHook& hook)
{
    // Shared ownership keeps the state alive for the detached thread even when a throwing hook has
    // already ended this call.
    auto state = std::make_shared<TOffThreadState>();
    std::thread([state, work = std::move(work)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> guard(state->Lock);
        state->Failure = failure;
        state->Done = true;
        state->Finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> guard(state->Lock);
    for (;;) {
        if (!hook) {
            state->Finished.wait(guard, [&] { return state->Done; });
        } else if (!state->Finished.wait_for(guard, std::chrono::milliseconds(WaitSliceMs), [&] { return state->Done; })) {
            // The hook runs unlocked, so the work can finish meanwhile.
            guard.unlock();
            hook();
            guard.lock();
            continue;
        }
        if (state->Failure)
            std::rethrow_exception(state->Failure);
        return;
    }
}
