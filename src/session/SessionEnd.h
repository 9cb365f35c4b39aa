#pragma once

#include "config/Station.h"
#include "core/RunningSession.h"
#include "session/GoSession.h"
#include "session/SessionGuards.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace zorvik {

class Station;

// What a session did before it ended: read by the one routine that ends it.
struct SessionRun {
    explicit SessionRun(Station &station) : locks(station), begun(station.clock.now()) {}

    // What its stages did: the backup folder, failures, counts.
    RunningSession record;
    // Past the checks: the session owns session.log and writes DONE.
    bool started = false;
    // Whether log lines went to session.log before the session began.
    bool sessionLogWasOpen = false;
    // The export files this session locked; given back at its end, or when
    // the run goes out of scope whatever happened.
    ExportLockHold locks;
    // Ended on the sysop's request at a safe point.
    bool stopped = false;
    // Set when the checks ended the session before it started.
    std::optional<SessionOutcome> early;
    // The error that ended it, shown in a message box ("" for none).
    QString error;
    // The history's one line for an early end.
    QString note;
    // When it began, for the history and --status.
    QDateTime begun;
};

// The one end of every session, whichever way it ends (done, error, refusal,
// settings fault, exception): the error line, unlock what this session
// locked, remove its own temporaries, hang up a link ZORVIK dialled, DONE
// and the session-log backup for a started session, tell the host it is
// over, clear the busy state, record the session and set the exit status.
// Each of these runs whatever the ones before it did, the log included: it
// never raises. Returns the outcome.
SessionOutcome EndSession(Station &station, SessionState &sessions, BusyHold &busy, SessionHost &host, SessionRun &run);

} // namespace zorvik
