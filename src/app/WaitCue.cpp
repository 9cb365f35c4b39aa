/*
 * Turns the current network wait and a requested stop into a status text and a busy flag. While a
 * session runs, a timer recomputes both every 250 ms, and tick() calls show only when one of them
 * changed. sessionRuns(false) ends the polling and blanks what was displayed.
 */
#include "app/WaitCue.h"

#include "core/SessionStop.h"

#include <QCoreApplication>

namespace zorvik {

WaitCue::WaitCue(const SessionStop &stop, QObject *parent) : QObject(parent), stop_(stop), hook_(stop)
{
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

WaitCue::~WaitCue() = default;

QString WaitCue::answerWaitText(qint64 remainingSeconds)
{
    return QCoreApplication::translate("WaitCue", "Stopping: waiting up to %1 s for the server's answer to the message "
                                                  "just sent, so that it is not sent twice")
        .arg(remainingSeconds);
}

QString WaitCue::longWaitText(const NetworkWait &wait)
{
    const QString host = wait.peer.section(QLatin1Char(':'), 0, 0);
    // Elapsed time rounds down and the limit rounds up: 12900 ms of 59500 reads "12 s of 60".
    return QCoreApplication::translate("WaitCue", "waiting for %1: %2 s of %3")
        .arg(host.isEmpty() ? wait.peer : host)
        .arg(wait.since.elapsed() / 1000)
        .arg((wait.limitMs + 999) / 1000);
}

QString WaitCue::text() const
{
    const NetworkWait *wait = CurrentNetworkWait();
    QString text;
    // A stop outranks the long-wait text and is shown at once, without the ShowAfterMs delay.
    if (stop_.requested()) {
        // Rounded up, so 400 ms left still reads 1 s.
        if (wait && !wait->cancellable)
            text = answerWaitText((wait->deadline.remainingTime() + 999) / 1000);
        else
            text = QCoreApplication::translate("WaitCue", "Stopping…");
        if (exiting_)
            text = QCoreApplication::translate("WaitCue", "Exiting after the stop. %1").arg(text);
    } else if (wait && wait->since.elapsed() >= ShowAfterMs) {
        text = longWaitText(*wait);
    }
    return text;
}

bool WaitCue::busy() const
{
    const NetworkWait *wait = CurrentNetworkWait();
    // Without a current wait this is false, even while the text says "Stopping…".
    return wait && (stop_.requested() || wait->since.elapsed() >= ShowAfterMs);
}

void WaitCue::sessionRuns(bool runs)
{
    if (runs) {
        timer_.start();
        return;
    }
    timer_.stop();
    // The exit choice lasts for one session only; the next one starts without it.
    exiting_ = false;
    if (shownBusy_ || !shown_.isEmpty()) {
        shown_.clear();
        shownBusy_ = false;
        if (show)
            show(QString(), false);
    }
}

void WaitCue::tick()
{
    const QString now = text();
    const bool nowBusy = busy();
    // The texts count whole seconds, so several ticks in a row can find nothing new.
    if (now == shown_ && nowBusy == shownBusy_)
        return;
    shown_ = now;
    shownBusy_ = nowBusy;
    if (show)
        show(now, nowBusy);
}

} // namespace zorvik
