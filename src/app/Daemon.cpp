#include "app/Daemon.h"

#include "app/ConsoleView.h"
#include "app/Startup.h"
#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "core/Log.h"
#include "config/Station.h"
#include "schedule/ScheduleHost.h"
#include "session/SessionState.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <csignal>

namespace zorvik {

namespace {

volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t RereadSignal = 0;
volatile std::sig_atomic_t SessionSignal = 0;
SessionStop *RunningSessionStop = nullptr;

extern "C" void OnSignal(int number)
{
    switch (number) {
    case SIGTERM:
    case SIGINT:
        StopSignal = number;
        // A running session ends at its next safe point; request() is lock-free.
        if (RunningSessionStop)
            RunningSessionStop->request();
        break;
    case SIGHUP: RereadSignal = 1; break;
    case SIGUSR1: SessionSignal = 1; break;
    default: break;
    }
}

void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaction(number, &action, nullptr);
}

void ReadSettingsAgain(Station &s)
{
    try {
        ReadAutoDialCfg(s);
        ReadMainSettings(s);
        ReadExportCfg(s);
        ReadImportSettings(s);
        ReadExtraSettings(s);
        ReadReportSettings(s);
    } catch (const Failure &error) {
        WriteMainLog(s, QStringLiteral("ERROR: SIGHUP: the settings files could not be read again: ") + error.text());
        return;
    }
    WriteMainLog(s, QStringLiteral("SIGHUP: settings files read again."));
    WriteMainLog(s, AutoDialPlanText(s));
}

bool SessionUnderWay(const SessionState &sessions, ScheduleHost &host)
{
    return sessions.SessionBusy || host.scheduler().state.DialPending;
}

// The daemon's part of each one-second tick, never inside a session: false
// when the scheduler must not tick this second.
bool HandleSignals(Station &s, const SessionState &sessions, ScheduleHost &host)
{
    if (StopSignal) {
        WriteMainLog(s, QStringLiteral("%1: ZORVIK daemon stopping.")
                            .arg(StopSignal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
        HangUpOwnConnection(s);
        host.Timer1->stop();
        host.Timer2->stop();
        QCoreApplication::exit(ExitDone);
        return false;
    }
    if (RereadSignal) {
        RereadSignal = 0;
        if (SessionUnderWay(sessions, host))
            RereadSignal = 1; // the session reads them itself; once it is over
        else
            ReadSettingsAgain(s);
    }
    if (SessionSignal) {
        SessionSignal = 0;
        if (SessionUnderWay(sessions, host)) {
            WriteMainLog(s, QStringLiteral("WARNING: SIGUSR1: a session is already under way. Not started again."));
            return true;
        }
        WriteMainLog(s, QStringLiteral("SIGUSR1: session now."));
        host.scheduler().runSession();
        return false;
    }
    return true;
}

} // namespace

int RunDaemon()
{
    ConsoleView view(true);
    Station station(view);
    SessionState sessions;
    RunningSessionStop = &sessions.Stop;
    InstallSignalHandlers();
    if (!StartUpStation(station))
        return ExitFailed;
    ScheduleHost host(station, sessions);
    host.beforeTick = [&] { return HandleSignals(station, sessions, host); };
    WriteMainLog(station, QStringLiteral("ZORVIK daemon started (PID %1) in %2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDir::toNativeSeparators(station.AppDir)));
    WriteMainLog(station, AutoDialPlanText(station));
    host.start();
    const int status = QCoreApplication::exec();
    RunningSessionStop = nullptr;
    return status;
}

} // namespace zorvik
