#include "session/GoSession.h"

#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/MainSettings.h"
#include "config/SettingsCheck.h"
#include "config/Backup.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "core/SessionStop.h"
#include "config/Station.h"
#include "inbound/ImportAttachments.h"
#include "inbound/MailInDelivery.h"
#include "inbound/ReceiveSequence.h"
#include "outbound/ExportLocks.h"
#include "outbound/Multipart.h"
#include "outbound/SendConnection.h"
#include "outbound/SendSequences.h"
#include "outbound/ZipPackaging.h"
#include "platform/ZipArchive.h"
#include "session/SessionEnd.h"
#include "session/SessionGuards.h"
#include "session/SessionHistory.h"
#include "session/SessionPreparation.h"
#include "session/SessionRecovery.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <utility>

namespace zorvik {

namespace {

// A BBS directory that cannot be used ends the session before anything is
// touched. The box is the one the sysop knows; zorvik.log (not a session
// log: no session ran) says what is wrong and what to do, also for a run
// from cron that nobody watches.
bool DirectoryTooShort(Station &s, BbsDirectory which, const QString &value)
{
    const std::optional<Failure> problem = BbsDirectoryProblem(which, value);
    if (!problem)
        return false;
    WriteMainLog(s, QStringLiteral("ERROR: Invalid FBB %1: %2. Fill in the BBS directories on the Settings tab, "
                                   "or run zorvik --check-config to see every problem.")
                        .arg(BbsDirectoryName(which), problem->text()));
    s.view.showMessage(MessageKind::Error,
                       QStringLiteral("ERROR: Invalid FBB %1\nExample: /var/ax25/fbb").arg(BbsDirectoryName(which)));
    return true;
}

// Received message files are backed up and removed; totalmes.mes stays for the report.
void BackupMessages(Station &s, RunningSession &session)
{
    const QString folder = s.inAppDir(QStringLiteral("mes"));
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("mes*.txt")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    WriteLog(s, QStringLiteral("Creating backup of Messages"));
    for (const QString &name : names) {
        const QString path = folder + QStringLiteral("/") + name;
        WriteLog(s, QStringLiteral("Creating backup of: ") + name);
        try {
            BackupOrFail(s, s, session, path, QStringLiteral("mes"), name);
        } catch (const Failure &failure) {
            // Kept for the next session rather than lost; the sysop must see to the backup.
            session.noteFailure(FailureKind::Local, failure.text());
            continue;
        }
        WriteLog(s, QStringLiteral("Deleting file: ") + QDir::toNativeSeparators(path));
        RecycleFile(s, false, path);
    }
}

} // namespace

int ExitStatusOf(SessionOutcome outcome)
{
    switch (outcome) {
    case SessionOutcome::Completed: return ExitDone;
    case SessionOutcome::Failed: return ExitFailed;
    case SessionOutcome::Deferred: return ExitTemporary;
    case SessionOutcome::Refused: return ExitRefused;
    case SessionOutcome::AlreadyRunning: return ExitRefused;
    case SessionOutcome::InvalidDirectory: return ExitSettings;
    case SessionOutcome::InvalidSettings: return ExitSettings;
    }
    return ExitFailed;
}

SessionOutcome OutcomeOf(int exitStatus)
{
    switch (exitStatus) {
    case ExitDone: return SessionOutcome::Completed;
    case ExitTemporary: return SessionOutcome::Deferred;
    case ExitRefused: return SessionOutcome::Refused;
    case ExitSettings: return SessionOutcome::InvalidSettings;
    }
    return SessionOutcome::Failed;
}

SessionPlan PlanSession(const Station &s)
{
    SessionPlan plan;
    if (s.hasParameters()) {
        const QString word = s.firstParameter().toUpper();
        const bool go = word.contains(QStringLiteral("GO"));
        // Multipart rows travel too: a station run from cron would otherwise
        // never send them, and their export files would pile up.
        plan.multipart = plan.zips = plan.sendSingle = plan.sendMultipart = go || word.contains(QStringLiteral("SEND"));
        plan.receive = go || word.contains(QStringLiteral("RECEIVE"));
        return plan;
    }
    plan.multipart = plan.zips = plan.sendSingle = plan.sendMultipart = plan.receive = true;
    plan.receiveFirst = SmtpAfterPop(s.SmtpHost, s.AppDir);
    return plan;
}

QString NoTransferNotice(const QString &word)
{
    const QString upper = word.toUpper();
    for (const char *transfer : {"GO", "SEND", "RECEIVE"})
        if (upper.contains(QLatin1String(transfer)))
            return QString();
    return QStringLiteral("%1 names no transfer: only the backup and the attachments are processed").arg(word);
}

bool SmtpAfterPop(const QString &smtpHost, const QString &stationDir)
{
    return smtpHost.toUpper().contains(QStringLiteral("GMX")) || FileReadable(stationDir + QStringLiteral("/sap"));
}

QString StationDirectoryProblem(const QString &stationDir)
{
    if (::access(QFile::encodeName(stationDir).constData(), W_OK | X_OK) == 0)
        return QString();
    return QStringLiteral("The station directory %1 cannot be written: %2")
        .arg(QDir::toNativeSeparators(stationDir), QString::fromLocal8Bit(std::strerror(errno)));
}

namespace {

// The checks before a session and its stages; what it did is noted in run.
void RunSession(Station &s, const SessionStop &stop, SessionHost &host, SessionRun &run)
{
    s.view.clearMemo();
    s.view.showPage(Page::Status);
    const QString sessionLog = s.inAppDir(QStringLiteral("session.log"));
    ReadMainSettings(s, s);
    // The lock checks below need the export table of the saved settings, also
    // in the first session after start-up.
    ReadExportCfg(s, s);
    if (DirectoryTooShort(s, BbsDirectory::MailIn, s.MailInDir) ||
        DirectoryTooShort(s, BbsDirectory::Export, s.ExportDir)) {
        run.early = SessionOutcome::InvalidDirectory;
        run.note = QStringLiteral("invalid FBB directory in the settings");
        return;
    }
    // Every settings file is read before anything is touched; the first
    // that cannot be used ends the session here.
    if (const std::optional<Failure> bad = CheckSettings(s, s)) {
        run.early = SessionOutcome::InvalidSettings;
        run.error = run.note = bad->text();
        return;
    }

    // A station directory that cannot be written (a read-only file system)
    // is the environment's fault, not a busy BBS: a local failure naming it,
    // before anything is touched.
    if (const QString problem = StationDirectoryProblem(s.AppDir); !problem.isEmpty()) {
        run.early = SessionOutcome::Failed;
        run.error = run.note = problem;
        return;
    }

    // What a killed ZORVIK session left is its own to clear; the BBS's locks stay.
    RemoveDeadOwnExportLocks(s, s, s);
    RemoveDeadOwnMailLock(s, s);

    // A refusal touches nothing: the session.log, locks and mail.in it finds
    // may belong to a session that runs in another process. Its lines go to
    // the memo and zorvik.log only.
    const bool staleLocks = CountLocks(s, s, s) > 2;
    // The BBS's mail.in only has to be there: its permissions are the BBS's.
    const bool mailInPending = RegularFileExists(ResolveName(s, s.MailInDir, QStringLiteral("mail.in")));
    const int locks = staleLocks ? 0 : CountLocks(s, s, s);
    if (mailInPending || locks != 0) {
        s.shell.beep();
        if (mailInPending)
            WriteMainLog(s, QStringLiteral("WARNING: An unimported MAIL.IN file exists. Exiting..."));
        if (locks != 0)
            WriteMainLog(s, QStringLiteral("LOCKed FBB Exportfiles found. Exiting..."));
        run.early = SessionOutcome::Refused;
        run.note = mailInPending ? QStringLiteral("refused: MAIL.IN not yet imported by the BBS")
                                 : QStringLiteral("refused: export files locked");
        return;
    }
    run.started = true;
    run.sessionLogWasOpen = std::exchange(s.SessionLogOpen, true);
    if (FileReadable(sessionLog)) {
        WriteLog(s, QStringLiteral("Deleting old session.log"));
        RecycleFile(s, false, sessionLog);
    }
    ReadExtraSettings(s, s);
    if (staleLocks) {
        WriteLog(s, QStringLiteral("Too many LOCKed exportfiles found. Unlocking..."));
        RemoveExportLocks(s, s, s);
    }

    const QString popIndex = s.inAppDir(QStringLiteral("popindex"));
    if (FileReadable(popIndex)) {
        WriteLog(s, QStringLiteral("WARNING: Old POP-indexfile found. Deleting.."));
        RecycleFile(s, false, popIndex);
    }
    // A session the scheduler prepared keeps the backup folder and the
    // failures of its preparation.
    if (const RunningSession *prepared = host.prepared())
        run.record = *prepared;
    if (run.record.BackupDir.isEmpty())
        OpenSessionBackupDir(s, run.record);

    WriteLog(s, QStringLiteral("LOCKing FBB Exportfiles..."));
    // From here the BBS is kept out: the session end unlocks whatever happens.
    run.locks.lock();
    RecoverInterruptedSession(s, run.record);
    SessionSequence(s, run.record, stop, host);
}

} // namespace

SessionOutcome GOClick(Station &s, SessionState &sessions, SessionHost &host)
{
    if (sessions.busy()) {
        WriteLog(s, QStringLiteral("WARNING: GO! pressed while a session is running. Not started again."));
        return SessionOutcome::AlreadyRunning;
    }
    BusyHold busy(sessions);
    s.LogFailure.clear();
    SessionRun run(s);
    try {
        RunSession(s, sessions.stop(), host, run);
    } catch (const SessionStopped &e) {
        run.stopped = true;
        run.record.noteFailure(e.kind(), e.text());
    } catch (const std::exception &e) {
        run.error = TextOf(e);
        run.record.noteFailure(KindOf(e), run.error);
    }
    return EndSession(s, sessions, busy, host, run);
}

SessionOutcome GOClick(Station &s, SessionState &sessions)
{
    SessionHost none;
    return GOClick(s, sessions, none);
}

void SessionSequence(Station &s, RunningSession &session, const SessionStop &stop, SessionHost &host)
{
    const SessionPlan plan = host.plan() ? *host.plan() : PlanSession(s);
    if (!host.plan() && s.hasParameters()) {
        const QString notice = NoTransferNotice(s.firstParameter());
        if (!notice.isEmpty())
            WriteLog(s, notice);
    }
    // A row that cannot be used stops only itself; the sysop must put it right.
    for (const Failure &row : ExportRowProblems(s)) {
        WriteLog(s, QStringLiteral("ERROR: export row skipped: ") + row.text());
        session.noteFailure(FailureKind::Local, row.text());
    }
    if (!host.prepared()) {
        PrepareSession(s);
        StopPoint(s, stop);
        if (plan.multipart)
            CreateMultipart(s, s, session);
        StopPoint(s, stop);
        if (plan.zips)
            CreateZips(s, s, session);
    } else if (plan.zips) {
        // The scheduler packed before dialling; what the BBS appended while
        // the link came up is packed now, under this session's locks.
        CreateZips(s, s, session);
    }
    const QString version = QString::number(ZipLibraryVersion());
    WriteLog(s, QStringLiteral("ZIPDLL version: ") + version + QStringLiteral(" / UNZDLL version: ") + version);
    // Safe points: a Stop ends the session before a stage, where everything
    // done so far is on disk and nothing is half sent. Once mail has been
    // fetched the session goes on to unpack it and build MAIL.IN.
    if (plan.receiveFirst) {
        StopPoint(s, stop);
        WriteLog(s, QStringLiteral("Performing SMTP-after-POP authentication (e.g. GMX-net)"));
        ReceiveSequence(s, s, session);
    }
    {
        // One connection carries both kinds of message; it ends with QUIT
        // once, also when a Stop or an error ends the session here.
        SendConnection smtp(s);
        try {
            StopPoint(s, stop);
            if (plan.sendSingle)
                SendSingle(s, s, session, smtp);
            StopPoint(s, stop);
            if (plan.sendMultipart)
                SendMultipart(s, s, session, smtp);
        } catch (...) {
            smtp.quit();
            throw;
        }
        smtp.quit();
    }
    if (plan.receive && !plan.receiveFirst) {
        StopPoint(s, stop);
        ReceiveSequence(s, s, session);
    }
    s.view.setProgress(0);
    // The link is not needed for the rest: it goes down at once.
    host.hangUpAfterTransfer();
    BackupMessages(s, session);
    ProcessAttachments(s, s, session);
    RunBatchFile(s, QStringLiteral("after.bat"));
}

} // namespace zorvik
