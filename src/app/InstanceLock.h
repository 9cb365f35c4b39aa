#pragma once

#include <QString>

namespace zorvik {

// One ZORVIK per station directory: an flock on "zorvik.pid" in it, held for
// the life of the process. The kernel drops the lock with the process, so a
// ZORVIK that died never blocks the next one. The file names the holder's
// PID and what it runs ("window", "daemon", a session word).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock for the station directory. False when another process
    // holds it (holderPid() and holderMode() then say which) or the file
    // cannot be opened (error() says why).
    bool acquire(const QString &stationDir, const QString &mode);

    qint64 holderPid() const { return holderPid_; }
    const QString &holderMode() const { return holderMode_; }
    const QString &error() const { return error_; }

    static QString fileName() { return QStringLiteral("zorvik.pid"); }

    // Gives the lock up before the process ends (a window that moves to another station).
    void release();
    // The lock this process took last and still holds, or nullptr.
    static InstanceLock *held();

private:
    int fd_ = -1;
    qint64 holderPid_ = 0;
    QString holderMode_;
    QString error_;
};

// The message a refused start prints: who runs, and for a daemon how to ask
// it for a session now.
QString AnotherInstanceMessage(const QString &stationDir, qint64 pid, const QString &mode);

} // namespace zorvik
