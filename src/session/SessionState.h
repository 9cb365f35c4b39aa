#pragma once

#include "core/SessionStop.h"
#include "platform/Failure.h"

#include <QDateTime>

namespace zorvik {

class BusyHold;

// The state of this process's sessions, kept by whoever runs them (the
// window, the daemon) and handed to the session layer, which starts and ends
// each session (GOClick, EndSession) and alone changes it; the scheduler
// reads it and holds the busy state while it prepares a session.
class SessionState {
public:
    // The one busy state: a session (GO, the command line or either
    // scheduler mode) or the scheduler's preparation for one is under way.
    // Nothing starts another while it is set. Only a BusyHold sets it.
    bool busy() const { return busy_; }
    // When the last session ended: the fixed times skip only that clock minute.
    const QDateTime &lastEnded() const { return lastEnded_; }
    // Asked to end the running session at its next safe point.
    SessionStop &stop() { return stop_; }
    const SessionStop &stop() const { return stop_; }
    // What a command-line run ends with: 0 after a completed session,
    // non-zero when the session was refused or failed.
    int exitStatus() const { return exitStatus_; }

    // A session ended at this moment; the next starts with no stop request.
    void sessionEnded(const QDateTime &at)
    {
        lastEnded_ = at;
        stop_.clear();
    }
    // The status the run ends with, from a session or from a run that ended without one.
    void endWith(int status) { exitStatus_ = status; }

private:
    friend class BusyHold;
    bool busy_ = false;
    QDateTime lastEnded_;
    SessionStop stop_;
    int exitStatus_ = ExitDone;
};

} // namespace zorvik
