#pragma once

#include "core/SessionStop.h"
#include "platform/Failure.h"

#include <QDateTime>
#include <QString>

namespace zorvik {

// The state of this process's sessions: the one busy state, the running
// session's backup folder and how it fares, how the last one ended. The
// session layer starts and ends a session (GOClick, EndSession); the stages
// below it note their failures and open the backup folder.
struct SessionState {
    // The one busy state: a session (GO, the command line or either
    // scheduler mode) or the scheduler's preparation for one is under way.
    // Nothing starts another while it is set.
    bool SessionBusy = false;
    // Whether WriteLog entries go to session.log too. Start-up clears it; a
    // session sets it once it has begun and gives it back when its log is
    // backed up. Between sessions the log lines are in zorvik.log only, so no
    // session.log is left behind that no session wrote. Routines run on their
    // own (tools, tests) log as inside a session.
    bool SessionLogOpen = true;
    // When the last session ended: the fixed times skip only that clock minute.
    QDateTime LastSessionEnded;
    // Asked to end the running session at its next safe point.
    SessionStop Stop;

    // The running session's backup folder (backup/MM-DD-NN); empty before the first.
    QString BackupDir;

    // What a command-line run ends with: 0 after a completed session,
    // non-zero when the session was refused or failed.
    int ExitStatus = 0;
    // The exit status the running session has earned so far: the most
    // serious failure it logged and went on from.
    int SessionStatus = ExitDone;
    // The text of that failure, for the history and --status.
    QString SessionFailureText;
    // What the running session has done so far: mails the SMTP server
    // accepted and received mails kept for the BBS.
    int SessionSent = 0;
    int SessionReceived = 0;
    void noteFailure(FailureKind kind, const QString &text = QString())
    {
        const int status = MoreSerious(SessionStatus, ExitStatusFor(kind));
        if (status != SessionStatus || SessionFailureText.isEmpty())
            SessionFailureText = text;
        SessionStatus = status;
    }
};

} // namespace zorvik
