#pragma once

#include <QByteArray>
#include <QString>

namespace zorvik {

class StationCore;

// The one line ZORVIK writes into every lock file it creates:
// "ZORVIK pid=PID host=HOST boot=BOOT-ID". The BBS looks only at whether a
// lock exists and how old it is; the line lets a later session tell its own
// leftovers from the BBS's locks (empty or other content).
QByteArray OwnLockLine();

struct LockOwner {
    qint64 pid = 0;
    QString host;
    QString boot;
};

// The owner a lock file names, or false when it is empty, unreadable or not
// ZORVIK's line (the BBS's own lock).
bool ReadLockOwner(const QString &path, LockOwner *owner);

// True when the lock was written by a ZORVIK process of this host and this
// boot that no longer runs. A lock of another host or boot, of a running
// ZORVIK process, or of the BBS is never "own and dead".
bool OwnAndDead(const QString &path, LockOwner *owner = nullptr);

// True when the lock holds this very process's line.
bool HeldByThisProcess(const QString &path);

// Creates the lock file (exclusively with `exclusive`, else replacing what is
// there) holding OwnLockLine(); it never exists without that whole line.
// Returns false with errno set when it cannot.
bool WriteOwnLock(const QString &path, bool exclusive);

// Removes the lock when it is own and dead, with a log line naming the PID.
// Returns true when it was removed.
bool RemoveOwnDeadLock(StationCore &station, const QString &path);

} // namespace zorvik
