#pragma once

#include "core/SessionStop.h"
#include "platform/Failure.h"

#include <QDateTime>

namespace zorvik {

// The state of this process's sessions, kept by whoever runs them (the
// window, the daemon) and handed to the session layer, which starts and ends
// each session (GOClick, EndSession) and alone changes it; the scheduler
// reads it and holds the busy state while it prepares a session.
struct SessionState {
    // The one busy state: a session (GO, the command line or either
    // scheduler mode) or the scheduler's preparation for one is under way.
    // Nothing starts another while it is set.
    bool SessionBusy = false;
    // When the last session ended: the fixed times skip only that clock minute.
    QDateTime LastSessionEnded;
    // Asked to end the running session at its next safe point.
    SessionStop Stop;
    // What a command-line run ends with: 0 after a completed session,
    // non-zero when the session was refused or failed.
    int ExitStatus = ExitDone;
};

} // namespace zorvik
