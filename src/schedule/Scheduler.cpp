#include "schedule/Scheduler.h"

#include "config/AutoDialSettings.h"
#include "config/Backup.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/MainSettings.h"
#include "config/SettingsCheck.h"
#include "schedule/DialUpLink.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "config/Station.h"
#include "platform/Failure.h"
#include "outbound/ExportLocks.h"
#include "outbound/Multipart.h"
#include "outbound/ZipPackaging.h"
#include "session/SessionGuards.h"
#include "session/SessionPreparation.h"

#include <algorithm>

namespace zorvik {

namespace {

// A session would end at its checks: a settings file that cannot be used or
// a BBS directory not filled in. Nothing is prepared then; the session says
// which, once.
bool SessionWouldStopAtItsChecks(const Station &s)
{
    return CheckSettings(s, s) || BbsDirectoryProblem(BbsDirectory::MailIn, s.MailInDir) ||
           BbsDirectoryProblem(BbsDirectory::Export, s.ExportDir);
}

// Ticks further apart than this (a suspended machine) do not catch up the
// slots between them.
constexpr qint64 CatchUpSeconds = 5 * 60;

QDateTime MinuteOf(const QDateTime &moment)
{
    return QDateTime(moment.date(), QTime(moment.time().hour(), moment.time().minute()));
}

void LogDateHeader(Station &s)
{
    WriteLog(s, QStringLiteral("--- LOGFILE DATE : ") + TimeStamp(s) + QStringLiteral(" -----------------"));
}

bool SameMinute(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && a.date() == b.date() && a.time().hour() == b.time().hour() &&
           a.time().minute() == b.time().minute();
}

} // namespace

Scheduler::Scheduler(Station &station, SessionState &sessions, SessionStart startSession)
    : s(station), sessions_(sessions), startSession_(std::move(startSession))
{
}

SessionOutcome Scheduler::runSession()
{
    SessionOutcome outcome = SessionOutcome::Failed;
    try {
        outcome = startSession_ ? startSession_(*this) : GOClick(s, sessions_, *this);
    } catch (const std::exception &error) {
        // Raised before the session took over: the plan must not wait for
        // an end that never comes.
        sessionOver();
        s.view.showMessage(MessageKind::Error, TextOf(error));
    }
    if (onSessionEnded)
        onSessionEnded(outcome);
    return outcome;
}

SessionOutcome Scheduler::runPlannedSession(const SessionPlan &plan)
{
    plan_ = plan;
    const SessionOutcome outcome = runSession();
    plan_.reset();
    return outcome;
}

const RunningSession *Scheduler::prepared() const
{
    return state_.autoDialActive() ? &preparation_ : nullptr;
}

void Scheduler::hangUpAfterTransfer()
{
    HangUpDialUp(s, state_);
}

void Scheduler::sessionOver()
{
    state_.sessionOver();
}

void Scheduler::awaitDialledSession()
{
    state_.awaitSession();
}

void Scheduler::watchConnections()
{
    WatchConnections(s, state_);
}

void Scheduler::startScheduledSession()
{
    if (onScheduledStart)
        onScheduledStart();
    runSession();
}

bool Scheduler::mailInWaiting()
{
    return RegularFileExists(ResolveName(s, s.MailInDir, QStringLiteral("mail.in")));
}

void Scheduler::Timer1Timer()
{
    if (!s.PermanentLink || s.FixedTimes)
        fixedTimesTick();
    else if (s.AutoDialOn)
        intervalTick();
}

void Scheduler::fixedTimesTick()
{
    const QDateTime now = s.clock.now();
    const QDateTime previous = lastTick_;
    lastTick_ = now;
    if (s.FixedTimes && s.PermanentLink)
        state_.linkUp();
    if (state_.dialError()) {
        WriteLog(s, QStringLiteral("WARNING: Dial-in error"));
        WriteConnectLog(s, QStringLiteral("WARNING: Dial-in error"));
        state_.dialErrorReported();
    }
    s.view.processEvents();
    // A permanent link is up whatever the connection watch, which may just
    // have run inside the events, found listed.
    if (s.FixedTimes && s.PermanentLink)
        state_.linkUp();
    // A session (or its preparation) is under way: this tick starts nothing.
    if (sessions_.busy())
        return;
    // Each slot minute since the last tick is met once, also when a tick
    // came late; only the clock minute in which the last session ended is skipped.
    QDateTime minute = MinuteOf(now);
    if (previous.isValid() && previous < now && previous.secsTo(now) <= CatchUpSeconds)
        minute = std::min(minute, MinuteOf(previous).addSecs(60));
    for (; minute <= now; minute = minute.addSecs(60)) {
        if (minute == lastSlotMinute_ || SameMinute(sessions_.lastEnded(), minute))
            continue;
        const int h = minute.time().hour();
        const int m = minute.time().minute();
        bool due = false;
        for (const TimeSlot &slot : s.TimeSlots)
            due = due || (s.AutoDialOn && slot.SlotOn && slot.SlotHour == h && slot.SlotMinute == m);
        if (due && fireSlot())
            lastSlotMinute_ = minute;
    }

    // Retries are for a link ZORVIK dials, never for a permanent one.
    if (!state_.online() && !s.PermanentLink && !sessions_.busy() && state_.dialPending()) {
        const QTime t = now.time();
        // The first tick in a retry minute retries, whatever its second.
        if ((t.minute() == RetryMinute1 || t.minute() == RetryMinute2) && MinuteOf(now) != lastRetryMinute_) {
            lastRetryMinute_ = MinuteOf(now);
            WriteLog(s, QStringLiteral("Retrying to Dial-in..."));
            WriteConnectLog(s, QStringLiteral("Retrying to Dial-in..."));
            Dial(s);
        }
        if (t.minute() == RetryFailMinute) {
            WriteLog(s, QStringLiteral("WARNING: Dialup Retry failed..."));
            state_.sessionOver();
        }
    }
    if (state_.online() && !sessions_.busy() && state_.dialPending()) {
        WriteLog(s, TimeStamp(s) + QStringLiteral(" - GO! --------------"));
        startScheduledSession();
    }
}

bool Scheduler::fireSlot()
{
    if (mailInWaiting()) {
        WriteLog(s, QStringLiteral("WARNING: An unimported MAIL.IN file exists. Skipping AutoDial..."));
        state_.stopAwaitingSession();
        return false;
    }
    if (s.FixedTimes && s.PermanentLink)
        state_.awaitSession();
    if (state_.dialPending() || state_.online())
        return true;
    RemoveDeadOwnExportLocks(s, s, s);
    if (CountLocks(s, s, s) != 0) {
        WriteLog(s, QStringLiteral("WARNING: LOCKed FBB exportfiles found"));
        if (CountLocks(s, s, s) > 2) {
            WriteLog(s, QStringLiteral("Too many LOCKed exportfiles found. Unlocking..."));
            RemoveExportLocks(s, s, s);
        }
        return false;
    }
    prepareAndDial();
    return true;
}

void Scheduler::prepareAndDial()
{
    if (SessionWouldStopAtItsChecks(s)) {
        startScheduledSession();
        return;
    }
    // The preparation holds the one busy state, so neither a re-entered tick
    // (events run inside before.bat and packing) nor GO starts a second
    // preparation or session meanwhile. It is free again before the session
    // itself is started.
    BusyHold preparing(sessions_);
    state_.awaitPreparedSession();
    PrepareSession(s);
    ReadExtraSettings(s, s);
    // The session skips its own preparation, so multipart rows are cut here
    // too; the BBS is kept out of the files while they are packed. What is
    // backed up goes into the coming session's backup folder.
    preparation_ = RunningSession();
    OpenSessionBackupDir(s, preparation_);
    LockExports(s, s, s, true);
    try {
        CreateMultipart(s, s, preparation_);
        CreateZips(s, s, preparation_);
    } catch (...) {
        LockExports(s, s, s, false);
        throw;
    }
    LockExports(s, s, s, false);
    LogDateHeader(s);
    if (!mailInWaiting()) {
        WriteLog(s, QStringLiteral("Trying to Dial.in.."));
        WriteConnectLog(s, QStringLiteral("Trying to Dial.in.."));
    }
    const int m2 = s.clock.now().time().minute();
    RetryMinute1 = (m2 + 1) % 60;
    RetryMinute2 = (m2 + 2) % 60;
    RetryFailMinute = (m2 + 3) % 60;
    if (mailInWaiting())
        return;
    try {
        s.shell.beep();
        Dial(s);
    } catch (const std::exception &) {
        WriteLog(s, QStringLiteral("ERROR: Failed to Dial in"));
        WriteConnectLog(s, QStringLiteral("ERROR: Failed to Dial in"));
    }
}

void Scheduler::intervalTick()
{
    ++IntervalTicks;
    if (s.IntervalMinutes <= 0) {
        if (!warnedNoInterval_)
            WriteLog(s, QStringLiteral("WARNING: No interval is chosen on the AutoDIAL tab: no sessions are started."));
        warnedNoInterval_ = true;
        return;
    }
    // Never prepared while a session (GO, the command line, a fixed time) or a preparation runs.
    if (sessions_.busy())
        return;
    if (IntervalTicks < s.IntervalMinutes * 60) {
        s.view.setStatusPanel(
            1, QStringLiteral("Minutes before next GO! : %1").arg(s.IntervalMinutes - IntervalTicks / 60));
        return;
    }
    IntervalTicks = 0;
    if (!SessionWouldStopAtItsChecks(s)) {
        BusyHold preparing(sessions_);
        PrepareSession(s);
        // The session packs again itself (it is not prepared): what fails
        // here fails there too and is noted then.
        RunningSession packing;
        CreateZips(s, s, packing);
        LogDateHeader(s);
        WriteLog(s, TimeStamp(s) + QStringLiteral(" - GO! --------------"));
    }
    // With a settings file that cannot be used or an empty BBS directory the session reports it.
    startScheduledSession();
}

QString AutoDialPlanText(const AutoDialSettings &s)
{
    if (!s.AutoDialOn)
        return QStringLiteral("AutoDIAL plan: off");
    if (s.PermanentLink && !s.FixedTimes)
        return QStringLiteral("AutoDIAL plan: a session every %1 minutes").arg(s.IntervalMinutes);
    QStringList times;
    for (const TimeSlot &slot : s.TimeSlots)
        if (slot.SlotOn)
            times.append(slot.SlotText);
    const QString link =
        s.PermanentLink ? QStringLiteral("permanent link") : QStringLiteral("dial-up entry ") + s.DialEntryName;
    return QStringLiteral("AutoDIAL plan: fixed times %1 (%2)")
        .arg(times.isEmpty() ? QStringLiteral("none set") : times.join(QStringLiteral(", ")), link);
}

} // namespace zorvik
