#pragma once

#include "core/View.h"
#include "platform/Clock.h"
#include "platform/ConnectionFactory.h"
#include "platform/DialUp.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace zorvik {

// The part of a station the core routines work with: its directory and the
// outside world it talks to. The settings are in config/ (config/Station.h holds
// the whole station); sessions keep their state in the session layer
// (session/SessionState.h) and hand each stage the running session's record
// (core/RunningSession.h); the scheduler keeps its own (schedule/SchedulerState.h).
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
    // The system's dial-up connections; none until a schedule host (the window's,
    // the daemon's or a command-line session's) provides them.
    DialUp *dialUp = &NoDialUp::instance();
    // Where the stages get their SMTP and POP3 clients; tests put scripted ones here.
    ConnectionFactory *connections = &NetworkConnections::instance();

    QString AppDir;
    // The command-line parameters after the program name.
    QStringList Arguments;

    // Whether WriteLog entries go to session.log too. Start-up clears it; a
    // session sets it once it has begun and gives it back when its log is
    // backed up. Between sessions the log lines are in zorvik.log only, so no
    // session.log is left behind that no session wrote. Routines run on their
    // own (tools, tests) log as inside a session.
    bool SessionLogOpen = true;

    // Why the last log entry that could not be written failed ("" while
    // every entry was written): a session that could not keep its log ends
    // as a local failure.
    QString LogFailure;

    // Names found in several letter cases, already reported in the log.
    QSet<QString> ReportedNameClashes;

    // How long a delivery of MAIL.IN waits for the BBS to free mail.in.
    int MailInWaitSeconds = 120;

    bool hasParameters() const { return !Arguments.isEmpty(); }
    QString firstParameter() const { return Arguments.isEmpty() ? QString() : Arguments.first(); }
    // A name directly in AppDir, joined with the native separator.
    QString inAppDir(const QString &name) const { return AppDir + QStringLiteral("/") + name; }
};

} // namespace zorvik
