#pragma once

#include "core/QuietView.h"
#include "schedule/PushWatch.h"
#include "session/GoSession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace zorvik {

class Station;

// Push on a link that stays up (import.cfg's push line): the IDLE watch on
// the IMAP folder asks for a receive, the export watch for a send, and each
// is run as a session of its own once no session runs (a request that comes
// during one waits for its end; requests that meet become one session). A
// session refused with 2 (a BBS lock, a mail.in waiting) is tried again as
// soon as the lock and the mail.in are gone, at the latest after a minute.
// The scheduler's own times go on as before.
class PushControl : public QObject {
    Q_OBJECT
public:
    using Start = std::function<SessionOutcome(const SessionPlan &plan)>;
    using Busy = std::function<bool()>;

    PushControl(Station &station, Start start, Busy busy, const PushTimes &times = {}, QObject *parent = nullptr);
    ~PushControl() override;

    // Starts the watches the settings ask for (none without push, on a
    // dial-up link, the IDLE watch only over IMAP); stops those they no
    // longer ask for.
    void configure();
    void stop();
    // Once a second, outside sessions.
    void tick();

    bool receiveWatched() const { return idle_ != nullptr; }
    bool sendWatched() const { return export_ != nullptr; }
    // One line per watch for --status and the summary line.
    QStringList statusLines() const;
    // What the Status tab shows of push: on or off, each watch connected or
    // lost since when (and why), and when it last started a push session.
    QStringList viewLines() const;
    // The lines into the station's push status file, for --status (gone
    // with the watches).
    void writeStatus();

private:
    bool refusalHolds() const;
    // The server and export settings as saved: between sessions the station
    // holds them only once a session has read them. True when they changed.
    bool readSaved();

    Station &s_;
    Start start_;
    Busy busy_;
    PushTimes times_;
    QuietView quiet_;
    std::unique_ptr<Station> saved_; // zorvik.cfg and export.cfg as last read
    QString savedStamp_;             // their times of change then
    std::unique_ptr<ImapIdleWatch> idle_;
    std::unique_ptr<ExportWatch> export_;
    QString idleConfig_; // what the IDLE watch was started with
    QString statusPath_; // the status file written, to be removed
    bool wantReceive_ = false;
    bool wantSend_ = false;
    bool refused_ = false;
    QElapsedTimer refusedAt_;
    QDateTime idleFired_;
    // Looks at the watches four times a second: a request waits no whole tick.
    QTimer pulse_;
};

} // namespace zorvik
