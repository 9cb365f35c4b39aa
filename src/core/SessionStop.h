#pragma once

#include "platform/Failure.h"
#include "platform/NetworkWait.h"

#include <atomic>

namespace zorvik {

// A request to end the running session at its next safe point (between
// stages, never in the middle of a transfer or a file write). The window's
// Stop button and a SIGTERM handler set it; request() only stores a lock-free
// atomic, so it is safe inside a signal handler. The session clears it when
// it has ended.
class SessionStop {
public:
    void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    void clear() noexcept { requested_.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

// The log line of a session ended on request.
inline constexpr const char *AbortedByUserText = "aborted by user";

// What a stopped session ends with: a temporary failure, since nothing is
// lost and the next session carries on where this one stopped.
class SessionStopped : public Failure {
public:
    SessionStopped() : Failure(FailureKind::Temporary, QString::fromLatin1(AbortedByUserText)) {}
};

// A safe point: raises SessionStopped when a stop was requested.
void StopPoint(const SessionStop &stop);

// The session's Stop as the network waits see it: any wait but the one for
// the answer to a message just sent ends at once with "aborted by user".
class StopForWaits : public NetworkWaitStop {
public:
    explicit StopForWaits(const SessionStop &stop) : stop_(stop) {}
    bool requested() const override { return stop_.requested(); }
    [[noreturn]] void raise() const override { throw SessionStopped(); }

private:
    const SessionStop &stop_;
};

// Installs a stop for the network waits of this thread while it lives.
class StopForWaitsScope {
public:
    explicit StopForWaitsScope(const SessionStop &stop) : hook_(stop) { SetNetworkWaitStop(&hook_); }
    ~StopForWaitsScope()
    {
        if (CurrentNetworkWaitStop() == &hook_)
            SetNetworkWaitStop(nullptr);
    }
    StopForWaitsScope(const StopForWaitsScope &) = delete;
    StopForWaitsScope &operator=(const StopForWaitsScope &) = delete;

private:
    StopForWaits hook_;
};

class StationCore;

// A session's safe point: the window's pending events run first (a log line
// runs none), so a Stop pressed since the last network wait is seen here.
void StopPoint(StationCore &station, const SessionStop &stop);

} // namespace zorvik
