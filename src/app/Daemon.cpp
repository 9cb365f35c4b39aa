#include "app/Daemon.h"

#include "app/ConsoleView.h"
#include "app/DaemonState.h"
#include "app/Journal.h"
#include "app/Startup.h"
#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "config/SettingsCheck.h"
#include "core/Log.h"
#include "config/Station.h"
#include "schedule/ScheduleHost.h"
#include "session/SessionState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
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

// The daemon's first interval session comes this soon after its start, so a
// sysop who starts the unit sees one within a minute.
constexpr int FirstIntervalSessionSeconds = 30;

void LogNothingToDo(Station &s)
{
    const QString reason = NothingToDoReason(s);
    if (!reason.isEmpty())
        WriteMainLog(s, QStringLiteral("WARNING: The daemon has nothing to do: %1. It starts a session only when "
                                       "asked with SIGUSR1.")
                            .arg(reason));
}

// Export rows that cannot be used and what the machine lacks: the daemon
// runs on, each said once.
void LogRowAndEnvironmentProblems(Station &s, const StationCheck &check)
{
    for (const Failure &problem : check.rows)
        WriteMainLog(s, QStringLiteral("ERROR: %1 (this row is skipped, the others run)").arg(problem.text()));
    for (const Failure &problem : check.environment)
        WriteMainLog(s,
                     QStringLiteral("WARNING: Not ready: %1 (sessions fail with 1 until it is)").arg(problem.text()));
}

void ReadSettingsAgain(Station &s, ScheduleHost &host)
{
    // Checked before anything is read: a station-wide problem keeps the
    // settings the daemon runs with, whole.
    const StationCheck check = CheckStation(s, s);
    if (!check.stationWide.isEmpty()) {
        for (const Failure &problem : check.stationWide)
            WriteMainLog(s, QStringLiteral("ERROR: SIGHUP: %1").arg(problem.text()));
        WriteMainLog(s, QStringLiteral("ERROR: SIGHUP: the settings files were not read again; the daemon keeps "
                                       "the settings it ran with. Fix the files (zorvik --check-config) and send "
                                       "SIGHUP again."));
        return;
    }
    const bool wasInterval = s.AutoDialOn && s.PermanentLink && !s.FixedTimes;
    try {
        ReadAutoDialCfg(s, s);
        ReadMainSettings(s, s);
        ReadExportCfg(s, s);
        ReadImportSettings(s, s);
        ReadExtraSettings(s, s);
        ReadReportSettings(s, s);
    } catch (const Failure &error) {
        WriteMainLog(s, QStringLiteral("ERROR: SIGHUP: the settings files could not be read again: ") + error.text());
        return;
    } catch (const std::exception &error) {
        WriteMainLog(s, QStringLiteral("ERROR: SIGHUP: the settings files could not be read again: ") +
                            QString::fromLocal8Bit(error.what()));
        return;
    }
    WriteMainLog(s, QStringLiteral("SIGHUP: settings files read again."));
    WriteMainLog(s, AutoDialPlanText(s));
    LogRowAndEnvironmentProblems(s, check);
    LogNothingToDo(s);
    if (!wasInterval && s.AutoDialOn && s.PermanentLink && !s.FixedTimes)
        host.scheduler().IntervalTicks = std::max(0, s.IntervalMinutes * 60 - FirstIntervalSessionSeconds);
}

bool SessionUnderWay(const SessionState &sessions, ScheduleHost &host)
{
    return sessions.busy() || host.scheduler().state().dialPending();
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
            ReadSettingsAgain(s, host);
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

namespace {

// What the daemon's plan says now about its next session, kept for --status
// whenever it changes.
void NoteNextSession(Station &s, ScheduleHost &host, std::optional<QDateTime> &noted, bool &first)
{
    const std::optional<QDateTime> next = NextPlannedSession(s, host.scheduler().IntervalTicks, s.clock.now());
    // A countdown moves by a second now and then; a minute is what counts.
    const auto minute = [](const std::optional<QDateTime> &t) { return t ? t->toSecsSinceEpoch() / 60 : qint64(-1); };
    if (!first && minute(next) == minute(noted))
        return;
    first = false;
    noted = next;
    WriteDaemonNext(s.AppDir, next);
}

// The start-up checks of the fault table: false (after saying why on
// standard error, which the journal keeps) when the daemon must not start.
bool SettingsLetTheDaemonStart(Station &station, StationCheck &check)
{
    try {
        check = CheckStation(station, station);
    } catch (const std::exception &error) {
        check.stationWide.append(Failure(FailureKind::Settings, QString::fromLocal8Bit(error.what())));
    }
    if (check.stationWide.isEmpty())
        return true;
    for (const Failure &problem : check.stationWide)
        PrintLogText(stderr, QStringLiteral("ERROR: ") + problem.text(), JournalError);
    PrintLogText(stderr,
                 QStringLiteral("ERROR: ZORVIK daemon not started: %1 settings problem(s) in %2. Fix them "
                                "(zorvik --check-config lists them all), then start it again.")
                     .arg(check.stationWide.size())
                     .arg(QDir::toNativeSeparators(station.AppDir)),
                 JournalError);
    return false;
}

} // namespace

int RunDaemon()
{
    ConsoleView view(true);
    Station station(view);
    SessionState sessions;
    station.AppDir = QDir::currentPath();
    StationCheck check;
    if (!SettingsLetTheDaemonStart(station, check))
        return ExitSettings;
    RunningSessionStop = &sessions.stop();
    // SIGTERM cuts a network wait short as the window's Stop does, so a
    // silent server never holds the unit's stop for a whole answer limit.
    const StopForWaitsScope stopWaits(sessions.stop());
    InstallSignalHandlers();
    try {
        if (!StartUpStation(station))
            return ExitFailed;
    } catch (const std::exception &error) {
        const auto *failure = dynamic_cast<const Failure *>(&error);
        PrintLogText(stderr,
                     QStringLiteral("ERROR: ZORVIK daemon not started: ") +
                         (failure ? failure->text() : QString::fromLocal8Bit(error.what())),
                     JournalError);
        return failure ? failure->exitStatus() : ExitFailed;
    }
    ScheduleHost host(station, sessions);
    std::optional<QDateTime> noted;
    bool first = true;
    host.beforeTick = [&] {
        const bool tick = HandleSignals(station, sessions, host);
        NoteNextSession(station, host, noted, first);
        return tick;
    };
    WriteMainLog(station, QStringLiteral("ZORVIK daemon started (PID %1) in %2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDir::toNativeSeparators(station.AppDir)));
    WriteMainLog(station, AutoDialPlanText(station));
    LogRowAndEnvironmentProblems(station, check);
    LogNothingToDo(station);
    // An interval plan does not make the sysop wait a whole interval for
    // the first session; the window keeps its countdown.
    host.scheduler().IntervalTicks = std::max(0, station.IntervalMinutes * 60 - FirstIntervalSessionSeconds);
    NoteNextSession(station, host, noted, first);
    host.start();
    const int status = QCoreApplication::exec();
    RunningSessionStop = nullptr;
    QFile::remove(DaemonNextPath(station.AppDir));
    return status;
}

} // namespace zorvik
