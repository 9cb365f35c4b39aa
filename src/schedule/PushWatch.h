#pragma once

#include "platform/ConnectionFactory.h"
#include "platform/ImapClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <QThread>

class QFileSystemWatcher;

namespace zorvik {

class Station;

// The time the IDLE watch goes by: the steady clock of the machine for the
// program; a test moves one of its own.
class PushClock {
public:
    virtual ~PushClock() = default;
    // Milliseconds since a fixed start.
    virtual qint64 elapsedMs() const = 0;
    // Lets up to ms pass doing nothing.
    virtual void nap(qint64 ms) = 0;
};

class SteadyPushClock final : public PushClock {
public:
    SteadyPushClock() { timer_.start(); }
    qint64 elapsedMs() const override { return timer_.elapsed(); }
    void nap(qint64 ms) override;

private:
    QElapsedTimer timer_;
};

// How long push waits: IDLE is renewed within the 29 minutes a server may
// drop it after, a folder without IDLE is asked once a minute, a lost
// connection is tried again after 1 s doubling to 5 minutes, an export file
// must have been still for 2 s.
struct PushTimes {
    qint64 idleRenewMs = 25LL * 60 * 1000;
    qint64 pollMs = 60 * 1000;
    qint64 firstRetryMs = 1000;
    qint64 longestRetryMs = 5LL * 60 * 1000;
    qint64 stillMs = 2000;
    qint64 refusedRetryMs = 60 * 1000;
    // What the IDLE watch measures them by; none: the steady clock.
    PushClock *clock = nullptr;
};

// What one watch has to say on the Status tab and in --status.
struct WatchStatus {
    bool up = false;
    QDateTime since;     // up or down since
    QDateTime lastFired; // the last time it started a session
    QString problem;     // why it is down
};

// The IDLE connection of push receive, on a thread of its own so that the
// wait costs the window and the daemon nothing: one connection, the folder
// opened read-only, IDLE renewed in time; a folder without IDLE is asked
// with one NOOP a minute. A lost connection comes back with backoff; the
// log hears of an outage once, and of its end. news() comes in the thread
// of the watch's owner.
class ImapIdleWatch : public QObject {
    Q_OBJECT
public:
    // The connection comes from connections, asked for on the watch's thread.
    ImapIdleWatch(ConnectionFactory &connections, const ImapSettings &settings, const QString &folder,
                  const PushTimes &times, QObject *parent = nullptr);
    ~ImapIdleWatch() override;

    void start();
    void stop();
    WatchStatus status() const;

Q_SIGNALS:
    void news();
    void logLine(const QString &text);

private:
    void run();
    // Waits ms unless stopped; false once stopped.
    bool pause(qint64 ms);
    void setUp(bool up, const QString &problem = {});

    ConnectionFactory &connections_;
    ImapSettings settings_;
    QString folder_;
    PushTimes times_;
    SteadyPushClock steady_;
    PushClock &clock_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<QThread> thread_;
    mutable QMutex mutex_;
    WatchStatus status_;
};

// The watch on the export directory of push send: an export file of an
// active row that has grown since the watch last fired, that the BBS holds
// no lock on and that has been still for the given time makes it due.
class ExportWatch : public QObject {
    Q_OBJECT
public:
    ExportWatch(Station &station, const PushTimes &times, QObject *parent = nullptr);
    ~ExportWatch() override;

    void start();
    // Looked at once a second: true when a send is due.
    bool due();
    // The send started: what the files hold now counts as taken.
    void fired();
    WatchStatus status() const { return status_; }

private:
    struct Seen {
        qint64 size = 0;
        QDateTime modified;
        qint64 stillSince = 0; // ms on the watch's clock
        bool operator==(const Seen &other) const { return size == other.size && modified == other.modified; }
    };
    QHash<QString, Seen> look();

    Station &s_;
    PushTimes times_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    QElapsedTimer clock_;
    bool changed_ = true;
    QHash<QString, Seen> current_;
    QHash<QString, Seen> sent_; // what the files held when the watch last fired
    WatchStatus status_;
};

} // namespace zorvik
