#include "schedule/Scheduler.h"

#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "core/DialUpLink.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "core/Station.h"
#include "outbound/ExportLocks.h"
#include "outbound/Multipart.h"
#include "outbound/ZipPackaging.h"

namespace zorvik {

namespace {

// Keeps a re-entered tick (events run inside logging, before.bat and
// packing) from starting a second preparation or session.
struct Busy {
    explicit Busy(bool &flag) : flag(flag) { flag = true; }
    ~Busy() { flag = false; }
    bool &flag;
};

void RunBeforeBat(Station &s)
{
    if (!FileReadable(s.inAppDir(QStringLiteral("before.bat"))))
        return;
    WriteLog(s, QStringLiteral("Starting before.bat"));
    RunProgram(s, QStringLiteral("before.bat"));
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

Scheduler::Scheduler(Station &station, std::function<void()> pressGo) : s(station), pressGo_(std::move(pressGo)) {}

bool Scheduler::mailInWaiting()
{
    return FileReadable(ResolveName(s, s.MailInDir, QStringLiteral("mail.in")));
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
    if (s.FixedTimes && s.PermanentLink)
        s.Online = true;
    if (s.DialError) {
        WriteLog(s, QStringLiteral("WARNING: Dial-in error"));
        WriteConnectLog(s, QStringLiteral("WARNING: Dial-in error"));
        s.DialPending = false;
        s.DialError = false;
    }
    s.view.processEvents();
    const QDateTime now = s.clock.now();
    // Only the clock minute in which the last session ended is skipped.
    if (SameMinute(s.LastSessionEnded, now))
        return;
    const int h = now.time().hour();
    const int m = now.time().minute();
    for (const TimeSlot &slot : s.TimeSlots)
        if (s.AutoDialOn && slot.SlotOn && slot.SlotHour == h && slot.SlotMinute == m)
            fireSlot();

    if (!s.Online && !s.SessionRunning && s.DialPending) {
        const QTime t = s.clock.now().time();
        if ((t.minute() == RetryMinute1 || t.minute() == RetryMinute2) && t.second() == 0) {
            WriteLog(s, QStringLiteral("Retrying to Dial-in..."));
            WriteConnectLog(s, QStringLiteral("Retrying to Dial-in..."));
            Dial(s);
        }
        if (t.minute() == RetryFailMinute) {
            WriteLog(s, QStringLiteral("WARNING: Dialup Retry failed..."));
            s.DialPending = false;
            s.AutoDialActive = false;
        }
    }
    if (s.Online && !s.SessionRunning && s.DialPending) {
        WriteLog(s, TimeStamp(s) + QStringLiteral(" - GO! --------------"));
        s.SessionRunning = true;
        pressGo_();
    }
}

void Scheduler::fireSlot()
{
    if (mailInWaiting()) {
        WriteLog(s, QStringLiteral("WARNING: An unimported MAIL.IN file exists. Skipping AutoDial..."));
        s.DialPending = false;
        return;
    }
    if (s.FixedTimes && s.PermanentLink)
        s.DialPending = true;
    if (s.DialPending || s.Online)
        return;
    RemoveDeadOwnExportLocks(s);
    if (CountLocks(s) != 0) {
        WriteLog(s, QStringLiteral("WARNING: LOCKed FBB exportfiles found"));
        if (CountLocks(s) > 2) {
            WriteLog(s, QStringLiteral("Too many LOCKed exportfiles found. Unlocking..."));
            LockExports(s, false);
        }
        return;
    }
    prepareAndDial();
}

void Scheduler::prepareAndDial()
{
    s.AutoDialActive = true;
    s.DialPending = true;
    RunBeforeBat(s);
    s.view.showPage(Page::Status);
    ReadAutoDialCfg(s);
    ReadMainSettings(s);
    ReadExportCfg(s);
    ReadReportSettings(s);
    ReadExtraSettings(s);
    // The session skips its own preparation, so multipart rows are cut here
    // too; the BBS is kept out of the files while they are packed.
    LockExports(s, true);
    try {
        CreateMultipart(s);
        CreateZips(s);
    } catch (...) {
        LockExports(s, false);
        throw;
    }
    LockExports(s, false);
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
    if (preparing_)
        return;
    if (IntervalTicks >= s.IntervalMinutes * 60 && !s.SessionRunning) {
        Busy busy(preparing_);
        RunBeforeBat(s);
        s.view.showPage(Page::Status);
        ReadAutoDialCfg(s);
        ReadMainSettings(s);
        ReadExportCfg(s);
        CreateZips(s);
        LogDateHeader(s);
        WriteLog(s, TimeStamp(s) + QStringLiteral(" - GO! --------------"));
        s.SessionRunning = true;
        pressGo_();
        IntervalTicks = 0;
    } else if (!s.SessionRunning) {
        s.view.setStatusPanel(1, QStringLiteral("Minutes before next GO! : %1").arg(s.IntervalMinutes - IntervalTicks / 60));
    }
}

} // namespace zorvik
