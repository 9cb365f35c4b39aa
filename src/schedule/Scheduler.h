#pragma once

#include "core/RunningSession.h"
#include "schedule/DialUpLink.h"
#include "schedule/SchedulerState.h"
#include "session/GoSession.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace zorvik {

class Station;
struct AutoDialSettings;

// The AutoDial scheduler, one tick a second: sessions at fixed times of day
// (dialling first on a dial-up link, with two retries) or every
// IntervalMinutes on a permanent link. Sessions start through the session
// layer (GOClick) unless a test gives its own start, which runs under the
// scheduler as its SessionHost as GOClick does; the host hears of each
// session's outcome through onSessionEnded. To the sessions it starts it is
// their SessionHost: it says whether it prepared them, hangs up what it
// dialled and stops waiting once they are over.
class Scheduler : private SessionHost {
public:
    using SessionStart = std::function<SessionOutcome(SessionHost &host)>;
    // sessions: the state of this process's sessions, which the host keeps.
    Scheduler(Station &station, SessionState &sessions, SessionStart startSession = {});

    void Timer1Timer();

    // One session now, as the GO! button runs it; an error that escapes the
    // session is shown and counts as a failure.
    SessionOutcome runSession();
    // The same with the stages chosen (push: send or receive only).
    SessionOutcome runPlannedSession(const SessionPlan &plan);
    // Told before a session the scheduler itself starts (not GO's), and
    // after every session runSession ran.
    std::function<void()> onScheduledStart;
    std::function<void(SessionOutcome)> onSessionEnded;
    // A front end dialled at start-up for its one session: the scheduler
    // starts it once the link is up, as after a fixed time.
    void awaitDialledSession();

    // What the scheduler knows of the link and of the session it waits for.
    const SchedulerState &state() const { return state_; }
    // The connection watch (Timer2): whether the link is up, from the active
    // connections; panel 0 says so.
    void watchConnections();
    // The dial-up layer's events: the status texts, and a link that went
    // down or a dial that failed.
    DialUpEvents &dialUpEvents() { return dialUpHandlers_; }

    int IntervalTicks = 0;
    int RetryMinute1 = 0;
    int RetryMinute2 = 0;
    int RetryFailMinute = 0;

private:
    const RunningSession *prepared() const override;
    void hangUpAfterTransfer() override;
    void sessionOver() override;
    const SessionPlan *plan() const override { return plan_ ? &*plan_ : nullptr; }
    void fixedTimesTick();
    void intervalTick();
    // True when the slot started something (or found the link up for it).
    bool fireSlot();
    void prepareAndDial();
    bool mailInWaiting();
    void startScheduledSession();

    Station &s;
    SessionState &sessions_;
    SessionStart startSession_;
    // Changed here, by the connection watch and by the dial-up events only.
    SchedulerState state_;
    DialUpHandlers dialUpHandlers_{s, state_};
    QDateTime lastTick_;
    QDateTime lastSlotMinute_;
    QDateTime lastRetryMinute_;
    bool warnedNoInterval_ = false;
    // What the preparation of the coming session did: its backup folder
    // and what failed while packing.
    RunningSession preparation_;
    std::optional<SessionPlan> plan_;
};

// One line that says what the AutoDIAL settings plan: off, a session every N
// minutes, or the fixed times and the link they use.
QString AutoDialPlanText(const AutoDialSettings &settings);

} // namespace zorvik
