#pragma once

#include "core/SessionStop.h"
#include "platform/NetworkWait.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace zorvik {

// While a session runs: what the status line says about a long wait, and
// about a Stop that must wait for a server's answer.
// "waiting for smtp.example.org:587: 12 s of 60"; after a Stop, "Stopping…"
// or the countdown of the answer that is awaited so nothing is sent twice.
class WaitCue : public QObject {
public:
    // A wait is shown once it has lasted this long.
    static constexpr qint64 ShowAfterMs = 2000;

    WaitCue(const SessionStop &stop, QObject *parent);
    ~WaitCue() override;

    // The text for the status line now, or an empty one when nothing is to be said.
    QString text() const;
    // The progress bar turns busy while a wait is shown.
    bool busy() const;
    // The session runs (true) or has ended.
    void sessionRuns(bool runs);
    // Exit was chosen: the texts say the program ends after the stop.
    void exitChosen() { exiting_ = true; }
    bool exiting() const { return exiting_; }

    // Called with the text and busy state whenever they change.
    std::function<void(const QString &text, bool busy)> show;

    // The sentence for the wait that a Stop cannot cut short.
    static QString answerWaitText(qint64 remainingSeconds);
    static QString longWaitText(const NetworkWait &wait);

private:
    void tick();

    const SessionStop &stop_;
    StopForWaitsScope hook_;
    QTimer timer_;
    QString shown_;
    bool shownBusy_ = false;
    bool exiting_ = false;
};

} // namespace zorvik
