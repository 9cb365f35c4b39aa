#include "session/SessionEnd.h"

#include "config/Backup.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "core/SessionStop.h"
#include "config/Station.h"
#include "inbound/MailInDelivery.h"
#include "outbound/ExportLocks.h"
#include "session/SessionHistory.h"
#include "session/SessionReport.h"
#include "session/StationStatus.h"

#include <QFile>

#include <functional>

namespace zorvik {

namespace {

// A delivery that broke off leaves this process's mail.lck and temporary
// mail.in; the BBS must not stall on them.
void RemoveOwnTemporaries(Station &s)
{
    if (s.MailInDir.isEmpty())
        return;
    const QString lock = ResolveName(s, s.MailInDir, QStringLiteral("mail.lck"));
    if (!HeldByThisProcess(lock))
        return;
    QFile::remove(MailInTemporary(s));
    QFile::remove(lock);
}

void Log(Station &s, bool started, const QString &line)
{
    if (started)
        WriteLog(s, line);
    else
        WriteMainLog(s, line);
}

// The history's line for a session that ran: what it did or what stopped
// it, and what it leaves for the next one.
QString ResultText(Station &s, const RunningSession &session)
{
    QString text = session.SessionFailureText;
    const QString held = session.SessionHeld > 0 ? QStringLiteral(", held %1").arg(session.SessionHeld) : QString();
    if (text.isEmpty())
        text = QStringLiteral("sent %1, received %2").arg(session.SessionSent).arg(session.SessionReceived) + held;
    else if (session.SessionHeld > 0)
        text += QStringLiteral(" (received %1%2)").arg(session.SessionReceived).arg(held);
    int waiting = 0;
    try {
        waiting = ReadStationStatus(s).archivesWaiting;
    } catch (const std::exception &) {
        // What cannot be looked at is not counted.
    }
    if (waiting > 0)
        text += waiting == 1 ? QStringLiteral(" - 1 archive waiting")
                             : QStringLiteral(" - %1 archives waiting").arg(waiting);
    return text;
}

} // namespace

SessionOutcome EndSession(Station &s, SessionState &sessions, BusyHold &busy, SessionHost &host, SessionRun &run)
{
    // Each step is its own: one that fails, the log included, must not keep
    // the next from running.
    const auto step = [&run](const std::function<void()> &what) {
        try {
            what();
        } catch (const std::exception &e) {
            run.record.noteFailure(FailureKind::Local, QString::fromLocal8Bit(e.what()));
        } catch (...) {
            run.record.noteFailure(FailureKind::Local, QStringLiteral("Unknown error at the end of the session"));
        }
    };
    step([&] {
        if (run.stopped)
            Log(s, run.started, QString::fromLatin1(AbortedByUserText));
        else if (!run.error.isEmpty())
            Log(s, run.started, QStringLiteral("ERROR: ") + run.error);
    });
    if (run.locks.held()) {
        step([&] { WriteLog(s, QStringLiteral("UnLOCKing FBB Exportfiles...")); });
        const QString problem = run.locks.release();
        if (!problem.isEmpty())
            run.record.noteFailure(FailureKind::Local, problem);
    }
    step([&] { RemoveOwnTemporaries(s); });
    // What ZORVIK dialled is hung up by whoever started the session.
    step([&] { host.hangUpAfterTransfer(); });
    if (run.started) {
        step([&] { PruneBackups(s, s); });
        step([&] { WriteLog(s, QStringLiteral("--------- D O N E -----------")); });
        step([&] {
            const QString sessionLog = s.inAppDir(QStringLiteral("session.log"));
            // A backup that failed was logged as an ERROR and is the session's failure.
            BackupOrFail(s, s, run.record, sessionLog, QString(), QStringLiteral("session.log"));
            RecycleFile(s, false, sessionLog);
        });
        s.SessionLogOpen = run.sessionLogWasOpen;
        step([&] {
            s.view.addMemoLine(QString());
            s.view.addMemoLine(QString());
            s.view.addMemoLine(QStringLiteral("-------------- R E A D Y ---------------"));
        });
    }
    // A session that could not keep its log needs the sysop.
    if (run.started && !s.LogFailure.isEmpty())
        run.record.noteFailure(FailureKind::Local, s.LogFailure);
    step([&] { s.view.setProgress(0); });
    step([&] { host.sessionOver(); });
    sessions.sessionEnded(s.clock.now());
    busy.release();

    const SessionOutcome outcome = run.early ? *run.early : OutcomeOf(run.record.SessionStatus);
    sessions.endWith(ExitStatusOf(outcome));
    step([&] {
        SessionRecord record;
        record.started = run.begun;
        record.status = sessions.exitStatus();
        record.result = ResultOfStatus(sessions.exitStatus());
        record.text = run.early ? run.note : ResultText(s, run.record);
        record.sent = run.record.SessionSent;
        record.received = run.record.SessionReceived;
        record.held = run.record.SessionHeld;
        ReportSessionEnd(s, record);
    });
    if (!run.error.isEmpty() && !run.stopped)
        step([&] { s.view.showMessage(MessageKind::Error, run.error); });
    return outcome;
}

} // namespace zorvik
