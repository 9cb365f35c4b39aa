// The window's part in a session: GO! and Stop, the scheduler's timers, what
// the window shows once a session has ended, and the exit that waits for it.
#include "app/TForm1.h"
#include "app/DaemonState.h"

#include "app/HistoryStrip.h"
#include "app/StatusCommand.h"
#include "app/TabAutoDial.h"
#include "app/TabSettings.h"
#include "app/TabStatus.h"
#include "app/WaitCue.h"
#include "core/Log.h"
#include "core/SessionStop.h"
#include "platform/Advice.h"
#include "schedule/DialUpLink.h"
#include "session/SessionHistory.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace zorvik {

void TForm1::Timer1Timer()
{
    host_->tickScheduler();
}

void TForm1::Timer2Timer()
{
    host_->watchConnections();
}

void TForm1::endGivenUpCommandLineRun()
{
    if (dialledAtStartUp_ && !host_->scheduler().state().dialPending() && !sessions_.busy() && !exitRequested_) {
        WriteLog(station_, QStringLiteral("ERROR: The dial-up connection did not come up. Ending."));
        sessions_.endWith(ExitTemporary);
        ButtonExitClick();
    }
}

// Panel 0: a dial-up link is ONLINE while its connection is up; a permanent
// link (cable, LAN, or no AutoDIAL at all) is always there.
void TForm1::showLinkState()
{
    if (station_.PermanentLink)
        setStatusPanel(0, QStringLiteral("ONLINE"));
}

std::optional<QDateTime> NextFixedTime(const Station &s, const QDateTime &now)
{
    if (!s.AutoDialOn || !(s.FixedTimes || !s.PermanentLink))
        return std::nullopt;
    return NextSlotTime(s, now);
}

void TForm1::showNextFixedTime()
{
    if (sessions_.busy() || !cue_.isEmpty())
        return;
    if (const std::optional<QDateTime> next = NextFixedTime(station_, station_.clock.now())) {
        const QString at = tr("Next GO! at %1").arg(next->toString(QStringLiteral("HH:mm")));
        setStatusPanel(1, lastResult_.isEmpty() ? at : tr("%1 - last: %2").arg(at, lastResult_));
    }
}

void TForm1::fillDialUpEntries()
{
    DialUpEntryList list;
    try {
        list = DialUp1EntryGet(station_);
    } catch (const std::exception &) {
        // No connection list: the tab shows none.
    }
    tabAutoDial->setDialUpEntries(list.names, list.selected);
}

void TForm1::GOClick()
{
    if (sessions_.busy())
        return;
    sessionRuns(true);
    host_->scheduler().runSession();
}

void TForm1::sessionRuns(bool runs)
{
    if (runs) {
        sysopSession_ = !schedulerSession_ && !station_.hasParameters();
        heldBoxes_.clear();
        failureLines_.clear();
        failureStage_.clear();
    }
    GO->setEnabled(!runs);
    ButtonStop->setEnabled(runs);
    waitCue_->sessionRuns(runs);
    if (!runs)
        showCue(QString(), false);
}

void TForm1::showCue(const QString &text, bool busy)
{
    cue_ = text;
    StatusPanel[1]->setText(text.isEmpty() ? activity_ : text);
    StatusPanel[1]->setToolTip(StatusPanel[1]->text());
    ProgressBar1->setRange(0, busy ? 0 : 100);
}

void TForm1::afterSession(SessionOutcome outcome)
{
    if (outcome == SessionOutcome::AlreadyRunning)
        return;
    sessionRuns(false);
    sessions_.endWith(ExitStatusOf(outcome));
    sessionEnded();
    for (const Page page : std::exchange(savesWaiting_, {}))
        savePage(page);
    const bool box = std::exchange(sysopSession_, false) && !exitAfterSession_;
    if (box)
        endOfSessionBox();
    if (outcome == SessionOutcome::InvalidDirectory && station_.hasParameters()) {
        requestExit(); // a command-line run ends at once with its status
        return;
    }
    if (exitAfterSession_) {
        requestExit();
        return;
    }
    if (station_.hasParameters()) {
        ButtonExitClick();
        return;
    }
    if (outcome == SessionOutcome::InvalidDirectory) {
        // The window stays: the sysop lands on the field to correct.
        showPage(Page::Settings);
        QLineEdit *field = station_.MailInDir.size() < 4 ? tabSettings->Edit7 : tabSettings->Edit6;
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

void TForm1::sessionEnded()
{
    const QList<SessionRecord> history = ReadSessionHistory(station_.AppDir);
    tabStatus->History->show(history);
    refreshSummary();
    refreshNotice();
    if (history.isEmpty())
        return;
    const SessionRecord &last = history.last();
    lastResult_ = SummaryLine(last);
    // Whatever a stage left in the panels ("Connecting to ...") is over now.
    setStatusPanel(1, lastResult_);
    setProgress(0);
    showLinkState();
    updateTrayToolTip();
    if (schedulerSession_ && last.result != SessionResult::Done && WinTaskbar1->isVisible())
        WinTaskbar1->showMessage(QStringLiteral("ZORVIK"), lastResult_,
                                 last.result == SessionResult::Failed ? QSystemTrayIcon::Critical
                                                                      : QSystemTrayIcon::Warning);
}

void TForm1::endOfSessionBox()
{
    const QList<SessionRecord> history = ReadSessionHistory(station_.AppDir);
    if (!history.isEmpty() && history.last().text == QLatin1String(AbortedByUserText))
        return; // the sysop stopped it: the status line says so
    // A box the session asked for comes first, unless a failure line of a
    // named stage says the same.
    QStringList texts;
    const QString lines = failureLines_.join(QLatin1Char('\n'));
    for (const QString &held : heldBoxes_)
        if (!lines.contains(held) && !texts.contains(held))
            texts.append(held);
    texts += failureLines_;
    if (texts.isEmpty())
        return;
    QStringList parts;
    QStringList advised;
    for (const QString &text : texts) {
        parts.append(text);
        const QString advice = AdviceFor(text);
        if (!advice.isEmpty() && !advised.contains(advice)) {
            advised.append(advice);
            parts.append(tr("What to do: %1").arg(advice));
        }
    }
    QMessageBox::critical(this, windowTitle(), parts.join(QStringLiteral("\n\n")));
}

void TForm1::ButtonStopClick()
{
    if (!sessions_.busy())
        return;
    if (sessions_.stop().requested()) {
        showCue(waitCue_->text(), waitCue_->busy());
        return;
    }
    sessions_.stop().request();
    ButtonStop->setEnabled(false);
    // Until the session has ended the status line says it stops, with the
    // wait for a server's answer that a stop must not cut short.
    showCue(waitCue_->text(), waitCue_->busy());
}

void TForm1::ButtonExitClick()
{
    if (!station_.hasParameters() && !askYesNo(QStringLiteral("Are you sure to Exit?")))
        return;
    if (sessions_.busy()) {
        // Ending the event loops now would cut a transfer in half: the
        // session stops at its next safe point and the program ends after it.
        exitAfterSession_ = true;
        waitCue_->exitChosen();
        ButtonStopClick();
        return;
    }
    HangUpOwnConnection(station_);
    requestExit();
}

void TForm1::requestExit()
{
    if (!exitRequested_ && isVisible())
        saveWindowPlace();
    exitRequested_ = true;
    close();
    QCoreApplication::exit(sessions_.exitStatus());
}

} // namespace zorvik
