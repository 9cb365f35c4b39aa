#pragma once

#include "core/SessionStop.h"
#include "core/View.h"
#include "platform/Failure.h"
#include "platform/Clock.h"
#include "platform/DialUp.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zorvik {

// The part of a station the core routines work with: its directory, the
// outside world it talks to and the session's state. The settings are in
// config/ (config/Station.h is the whole station); the scheduler keeps its
// own state (schedule/SchedulerState.h).
class StationCore {
public:
    explicit StationCore(View &stationView, Clock &stationClock = SystemClock::instance(),
                         Shell &stationShell = SystemShell::instance(),
                         SecretStore &stationSecrets = SodiumSecretStore::instance())
        : view(stationView), clock(stationClock), shell(stationShell), secrets(stationSecrets)
    {
    }

    View &view;
    Clock &clock;
    Shell &shell;
    SecretStore &secrets;
    // The system's dial-up connections; none until the window provides them.
    DialUp *dialUp = &NoDialUp::instance();

    QString AppDir;
    // The command-line parameters after the program name.
    QStringList Arguments;

    // Process-wide flags.
    bool MainSettingsRead = false;
    bool StartInTray = false;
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

    QString BackupDir;

    // Names found in several letter cases, already reported in the log.
    QSet<QString> ReportedNameClashes;

    // How long a delivery of MAIL.IN waits for the BBS to free mail.in.
    int MailInWaitSeconds = 120;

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

    bool hasParameters() const { return !Arguments.isEmpty(); }
    QString firstParameter() const { return Arguments.isEmpty() ? QString() : Arguments.first(); }
    // A name directly in AppDir, joined with the native separator.
    QString inAppDir(const QString &name) const { return AppDir + QStringLiteral("/") + name; }
};

} // namespace zorvik
