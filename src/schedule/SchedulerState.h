#pragma once

namespace zorvik {

// What the scheduler and its connection watch know of the link and of the
// session they wait for. The scheduler and its connection watch change it;
// a front end that dials at start-up for a command-line session marks
// DialPending. The session layer hears nothing of it but whether the
// scheduler prepared the session.
struct SchedulerState {
    // The last connection listing reported "Connected".
    bool Online = false;
    // A dial was started (or a fixed time came) and the session has not
    // started or been given up.
    bool DialPending = false;
    // The scheduler did the session's preparation itself.
    bool AutoDialActive = false;
    // The dial-up layer reported an error.
    bool DialError = false;
    // The active connections are being listed in order to hang up.
    bool HangUpRequested = false;
};

} // namespace zorvik
