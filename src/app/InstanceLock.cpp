/*
 * Lets one process at a time own a station directory, through an flock on a file in it. acquire()
 * opens the file, tries the lock without waiting, and then either writes its own PID and mode or
 * reads those of the holder for AnotherInstanceMessage. The open descriptor in fd_ is the lock:
 * release() and the destructor give it up by closing it. Held points to the lock taken last.
 */
#include "app/InstanceLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorvik {

namespace {

// "PID MODE"; the holder writes it right after taking the lock, so a reader
// that finds it empty looks again for a moment.
void ReadHolder(int fd, qint64 *pid, QString *mode)
{
    // Fifty tries 10 ms apart wait about half a second. If the file stays empty, pid and mode keep
    // the values they came with. "4711 daemon" gives 4711 and "daemon".
    for (int attempt = 0; attempt < 50; ++attempt) {
        char buffer[128] = {};
        const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
        const QString text = got > 0 ? QString::fromLatin1(buffer, int(got)).trimmed() : QString();
        if (!text.isEmpty()) {
            *pid = text.section(QLatin1Char(' '), 0, 0).toLongLong();
            *mode = text.section(QLatin1Char(' '), 1);
            return;
        }
        ::usleep(10'000);
    }
}

} // namespace

namespace {
InstanceLock *Held = nullptr;
} // namespace

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock; the file stays for the next holder
    // With fd_ back at -1 a second release(), such as the destructor's, closes nothing.
    fd_ = -1;
    if (Held == this)
        Held = nullptr;
}

InstanceLock *InstanceLock::held()
{
    return Held;
}

bool InstanceLock::acquire(const QString &stationDir, const QString &mode)
{
    const QByteArray path = QFile::encodeName(stationDir + QLatin1Char('/') + fileName());
    // No O_TRUNC here: the file may belong to a running holder, and its line must survive until
    // the lock is ours. O_CLOEXEC keeps a program started by exec from inheriting the descriptor
    // and the lock with it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error_ =
            QStringLiteral("cannot open %1: %2")
                .arg(QDir::toNativeSeparators(QFile::decodeName(path)), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because the calls that follow can change errno.
        const int error = errno;
        if (error == EWOULDBLOCK)
            ReadHolder(fd, &holderPid_, &holderMode_);
        else
            error_ = QStringLiteral("cannot lock %1: %2")
                         .arg(QDir::toNativeSeparators(QFile::decodeName(path)),
                              QString::fromLocal8Bit(std::strerror(error)));
        ::close(fd);
        return false;
    }
    const QByteArray line = QByteArray::number(qint64(::getpid())) + ' ' + mode.toLatin1() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.constData(), size_t(line.size()), 0) != line.size()) {
        // The lock holds without the line; only the refusal of a second start names no PID.
    }
    fd_ = fd;
    Held = this;
    return true;
}

QString AnotherInstanceMessage(const QString &stationDir, qint64 pid, const QString &mode)
{
    QString who = pid > 0 ? QStringLiteral("PID %1").arg(pid) : QStringLiteral("PID unknown");
    if (!mode.isEmpty())
        who += QStringLiteral(", ") + mode;
    QString text = QStringLiteral("zorvik: another ZORVIK (%1) runs in the station directory %2.")
                       .arg(who, QDir::toNativeSeparators(stationDir));
    // Without a known PID there is no hint, since "kill -USR1 0" would signal the caller's own
    // process group.
    if (mode == QStringLiteral("daemon") && pid > 0)
        text += QStringLiteral("\nAsk it for a session now with: kill -USR1 %1").arg(pid);
    return text;
}

} // namespace zorvik
