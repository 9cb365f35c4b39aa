#pragma once

#include "core/Error.h"
#include "platform/Failure.h"

#include <QString>

namespace zorvik {

// What one session has done so far, for the stages that run in it: where it
// keeps its copies, the most serious failure it went on from, and what it
// sent and received. The session layer gives every session a fresh one
// (GOClick) and reads it when the session ends; the stages below write it.
struct RunningSession {
    // The session's backup folder (backup/MM-DD-NN); empty until it is opened.
    QString BackupDir;
    // The exit status the session has earned so far: the most serious
    // failure it logged and went on from.
    int SessionStatus = ExitDone;
    // The text of that failure, for the history and --status.
    QString SessionFailureText;
    // Mails the SMTP server accepted and received mails kept for the BBS.
    int SessionSent = 0;
    int SessionReceived = 0;
    // Received mails kept in held/ instead (not trusted, or not storable).
    int SessionHeld = 0;

    // BackupDir, for a copy about to go into it: a routine run without an
    // open backup folder must not put its copies beside the root.
    const QString &backupFolder() const
    {
        if (BackupDir.isEmpty())
            throw ZorvikError(QStringLiteral("No backup folder is open for this session"));
        return BackupDir;
    }

    void noteFailure(FailureKind kind, const QString &text = QString())
    {
        const int status = MoreSerious(SessionStatus, ExitStatusFor(kind));
        if (status != SessionStatus || SessionFailureText.isEmpty())
            SessionFailureText = text;
        SessionStatus = status;
    }
};

} // namespace zorvik
