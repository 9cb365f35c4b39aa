#pragma once

namespace zorvik {

// What the scheduler and its connection watch know of the link and of the
// session they wait for. The scheduler holds it: others read it through
// Scheduler::state(), and it changes, each change by its name, only in the
// scheduler, its connection watch and the dial-up events it hands the
// dial-up layer (schedule/DialUpLink.h); a front end that dials at start-up
// for a command-line session tells the scheduler
// (Scheduler::awaitDialledSession). The session layer hears nothing of it
// but whether the scheduler prepared the session.
class SchedulerState {
public:
    // The last connection listing reported "Connected".
    bool online() const { return online_; }
    // A dial was started (or a fixed time came) and the session has not
    // started or been given up.
    bool dialPending() const { return dialPending_; }
    // The scheduler did the session's preparation itself.
    bool autoDialActive() const { return autoDialActive_; }
    // The dial-up layer reported an error.
    bool dialError() const { return dialError_; }
    // The active connections are being listed in order to hang up.
    bool hangUpRequested() const { return hangUpRequested_; }

    void linkUp() { online_ = true; }
    void linkDown() { online_ = false; }
    // The dial-up layer reported an error: the link is down.
    void dialFailed()
    {
        dialError_ = true;
        online_ = false;
    }
    // The error was logged: the session it was dialled for is given up.
    void dialErrorReported()
    {
        dialError_ = false;
        dialPending_ = false;
    }
    // A dial was started or a fixed time came: the session waits for the link.
    void awaitSession() { dialPending_ = true; }
    // The session waited for is not started: MAIL.IN waits, or the link was hung up.
    void stopAwaitingSession() { dialPending_ = false; }
    // The scheduler prepared the session it now waits for.
    void awaitPreparedSession()
    {
        autoDialActive_ = true;
        dialPending_ = true;
    }
    // The session waited for has ended, or its retries gave up: nothing is
    // waited for, nothing prepared.
    void sessionOver()
    {
        dialPending_ = false;
        autoDialActive_ = false;
    }
    // A hang-up lists the active connections; the first it meets is hung up.
    void requestHangUp() { hangUpRequested_ = true; }
    void hangUpHandled() { hangUpRequested_ = false; }

private:
    bool online_ = false;
    bool dialPending_ = false;
    bool autoDialActive_ = false;
    bool dialError_ = false;
    bool hangUpRequested_ = false;
};

} // namespace zorvik
