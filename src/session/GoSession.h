#pragma once

#include "session/SessionState.h"

#include <QString>

namespace zorvik {

class Station;
struct RunningSession;

enum class SessionOutcome {
    Completed,
    AlreadyRunning, // GO pressed while a session runs: nothing started
    Refused,        // a mail.in waits for the BBS, or export files are locked
    Failed,   // failed for good (a permanent refusal, a bad login, a local fault); the session still ended cleanly
    Deferred, // a temporary failure: nothing lost, the next session carries on
    InvalidSettings,  // a settings file or line cannot be used; nothing was touched
    InvalidDirectory, // a BBS directory setting is too short: the program ends
};

// Exit status of a command-line run for each outcome, and back.
int ExitStatusOf(SessionOutcome outcome);
SessionOutcome OutcomeOf(int exitStatus);

// Which stages a session runs, from the command line and the SMTP-after-POP rule.
struct SessionPlan {
    bool multipart = false;
    bool zips = false;
    bool sendSingle = false;
    bool sendMultipart = false;
    bool receive = false;
    bool receiveFirst = false; // SMTP-after-POP: the mailbox login comes before the sends
};
SessionPlan PlanSession(const Station &station);

// A command-line word is matched in upper case, each of GO, SEND and RECEIVE
// wherever it occurs in it. One holding none of them runs a session of the
// backup and the attachment processing only, and says so: the text of that
// notice ("RECIEVE names no transfer: ..."), or "" for a word that names a
// transfer.
QString NoTransferNotice(const QString &word);

// Why the station directory cannot be written ("" when it can): a session
// there is a local failure (1) that names it, never a refusal.
QString StationDirectoryProblem(const QString &stationDir);

// The SMTP server takes mail only after a POP3 login (GMX, or a file "sap"
// in the station directory).
bool SmtpAfterPop(const QString &smtpHost, const QString &stationDir);

// What the starter of a session (the scheduler) does for it. The defaults:
// nothing prepared, no link to hang up, nobody waiting.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    // The scheduler ran before.bat, read the settings and packed already:
    // what that preparation did (the backup folder it opened, what failed),
    // which the session carries on. Null when the session prepares itself.
    virtual const RunningSession *prepared() const { return nullptr; }
    // The session needs the link no more: what ZORVIK dialled goes down.
    virtual void hangUpAfterTransfer() {}
    // The session has ended (before its error is shown): nothing waits for it.
    virtual void sessionOver() {}
    // The stages the starter chose (a push session sends or receives only);
    // null: as PlanSession says.
    virtual const SessionPlan *plan() const { return nullptr; }
};

// The GO! button: checks, locks, runs the session's stages, unlocks, prunes
// the backups and closes the session log. Stage errors are caught: the locks
// are released and the session ends with DONE before the error is reported.
// sessions is the state of this process's sessions: busy while it runs, and
// how it ended afterwards.
SessionOutcome GOClick(Station &station, SessionState &sessions, SessionHost &host);
SessionOutcome GOClick(Station &station, SessionState &sessions);

// The session's stages in order, between locking and unlocking, each noting
// in the session's record what it did; a stop asked for ends it at the next
// safe point between stages.
void SessionSequence(Station &station, RunningSession &session, const SessionStop &stop, SessionHost &host);

} // namespace zorvik
