/*
 * Writes, reads and clears lock files whose single line names the process, host and boot that made
 * them. OwnLockLine sets the format that ReadLockOwner takes apart and HeldByThisProcess compares
 * whole, so a change to it must reach all three. OwnAndDead combines that line with a look at the
 * running processes, and RemoveOwnDeadLock deletes on its word.
 */
#include "core/OwnLock.h"

#include "core/DurableFile.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zorvik {

namespace {

constexpr char Program[] = "ZORVIK";

QByteArray FirstLineOf(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit).split('\n').value(0).trimmed();
}

QString BootId()
{
    static const QString id = QString::fromLatin1(FirstLineOf(QStringLiteral("/proc/sys/kernel/random/boot_id"), 128));
    return id;
}

QString HostName()
{
    // Blanks are removed because ReadLockOwner splits the line at blanks and insists on four
    // words.
    QString host = QSysInfo::machineHostName();
    host.remove(QLatin1Char(' '));
    return host.isEmpty() ? QStringLiteral("-") : host;
}

QByteArray CommandOf(qint64 pid)
{
    return FirstLineOf(QStringLiteral("/proc/%1/comm").arg(pid), 64);
}

// A process with this PID runs and is the same program as this one (a PID
// the system has given to another program since does not count).
bool ProgramRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 sends nothing and only asks whether the process exists. EPERM means that it does,
    // under another user.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const QByteArray command = CommandOf(pid);
    // If the command name cannot be read, the process counts as running, so a lock is kept in
    // doubt.
    return command.isEmpty() || command == CommandOf(::getpid());
}

// For a folder without hard links (a share): the lock is created and written
// in place.
bool WriteExclusively(const QByteArray &path, const QByteArray &line)
{
    // O_EXCL makes the creation fail when the lock exists, so of two processes only one gets it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return written;
}

} // namespace

QByteArray OwnLockLine()
{
    return QByteArray(Program) + " pid=" + QByteArray::number(qint64(::getpid())) + " host=" + HostName().toUtf8() +
           " boot=" + BootId().toLatin1() + "\r\n";
}

bool ReadLockOwner(const QString &path, LockOwner *owner)
{
    const QList<QByteArray> words = FirstLineOf(path, 512).split(' ');
    if (words.size() != 4 || words[0] != Program)
        return false;
    LockOwner found;
    bool pidOk = false;
    for (const QByteArray &word : words.mid(1)) {
        const qsizetype eq = word.indexOf('=');
        const QByteArray key = word.left(eq);
        const QByteArray value = word.mid(eq + 1);
        if (key == "pid")
            found.pid = value.toLongLong(&pidOk);
        else if (key == "host")
            found.host = QString::fromUtf8(value);
        else if (key == "boot")
            found.boot = QString::fromLatin1(value);
    }
    // The three fields may come in any order, but without a positive PID the line is not accepted
    // as a lock of this program.
    if (!pidOk || found.pid <= 0)
        return false;
    if (owner)
        *owner = found;
    return true;
}

bool OwnAndDead(const QString &path, LockOwner *owner)
{
    LockOwner found;
    if (!ReadLockOwner(path, &found))
        return false;
    if (owner)
        *owner = found;
    // A PID means something only on the same host in the same boot. The test for an empty boot ID
    // keeps two unreadable ones from passing as equal. The owner has been handed out by now, so
    // callers can name it even when the answer is false.
    if (found.host != HostName() || found.boot.isEmpty() || found.boot != BootId())
        return false;
    return !ProgramRuns(found.pid);
}

bool HeldByThisProcess(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4096) == OwnLockLine();
}

bool WriteOwnLock(const QString &path, bool exclusive)
{
    // The line is whole in a temporary before the lock takes its name (a
    // link, which fails on an existing lock, or a rename over it): a kill
    // never leaves an empty lock that would pass for the BBS's.
    const QByteArray temporary = QFile::encodeName(TemporaryNameFor(path));
    const QByteArray target = QFile::encodeName(path);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray line = OwnLockLine();
    bool done = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    // close() comes first in the expression so that it runs even after a failed write, and its own
    // failure counts too.
    done = ::close(fd) == 0 && done;
    bool noLinks = false;
    if (done && exclusive) {
        done = ::link(temporary.constData(), target.constData()) == 0;
        // Only an errno that says links are unsupported leads to the fallback; an existing lock
        // gives EEXIST and is a plain failure.
        noLinks = !done && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP);
    } else if (done) {
        done = ::rename(temporary.constData(), target.constData()) == 0;
    }
    // unlink() would overwrite the errno that tells the caller why the lock failed. After a
    // successful link it removes just the second name, and after a rename there is nothing left to
    // remove.
    const int saved = errno;
    ::unlink(temporary.constData());
    errno = saved;
    return noLinks ? WriteExclusively(target, line) : done;
}

bool RemoveOwnDeadLock(StationCore &station, const QString &path)
{
    LockOwner owner;
    // The owner is read before the file goes, since the log entry needs its PID.
    if (!OwnAndDead(path, &owner) || !QFile::remove(path))
        return false;
    WriteLog(station, QStringLiteral("Removing stale lock %1 of ZORVIK process %2 (no longer running)")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(owner.pid));
    return true;
}

} // namespace zorvik
