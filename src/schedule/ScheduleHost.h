#pragma once

#include "schedule/DialUpLink.h"
#include "schedule/PushControl.h"
#include "schedule/Scheduler.h"

#include <QObject>

#include <memory>

class QTimer;

namespace zorvik {

class Station;

// What the window and the daemon both run: the scheduler on its one-second
// tick (Timer1), the connection watch on its own (Timer2) and the dial-up
// layer's events.
// Errors of a tick are shown through the station's view.
class ScheduleHost : public QObject {
    Q_OBJECT
public:
    // dialUp: the dial-up layer to use; without one, NetworkManager when the
    // system bus answers, else none.
    // sessions: the state of the host's sessions, which it keeps.
    ScheduleHost(Station &station, SessionState &sessions, DialUp *dialUp = nullptr, QObject *parent = nullptr,
                 Scheduler::SessionStart startSession = {});
    ~ScheduleHost() override;

    void start();
    Scheduler &scheduler() { return scheduler_; }
    // Push on a link that stays up: its watches, looked at after each tick.
    PushControl &push() { return *push_; }
    QTimer *Timer1;
    QTimer *Timer2;
    // What each timer runs: beforeTick, then the scheduler's tick; the
    // connection watch, then afterWatch.
    void tickScheduler();
    void watchConnections();
    // Runs before each scheduler tick, never inside a session: the host's
    // own checks (a daemon's signals, a command-line run's end). False skips
    // the scheduler's tick of this second.
    std::function<bool()> beforeTick;
    // Runs after each look at the connections (the window's link state).
    std::function<void()> afterWatch;

    // Runs a handler; an error it raises is shown as the window would.
    void guarded(const std::function<void()> &handler);

private:
    Station &s;
    std::unique_ptr<DialUp> ownDialUp_;
    Scheduler scheduler_;
    std::unique_ptr<PushControl> push_;
    int pushTicks_ = 0;
};

} // namespace zorvik
