/*
 * Links a running daemon with processes that ask about it, and works out when its plan next starts
 * a session. The daemon writes the time to a small file; a reader first proves through the
 * instance lock that a daemon is alive, and only then reads that file. The planning functions take
 * the current time as an argument and change nothing in the station.
 */
#include "app/DaemonState.h"

#include "app/InstanceLock.h"
#include "config/ImportSettings.h"
#include "config/Station.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorvik {

QString DaemonNextPath(const QString &stationDir)
{
    return stationDir + QStringLiteral("/daemon.next");
}

void WriteDaemonNext(const QString &stationDir, const std::optional<QDateTime> &next)
{
    QSaveFile file(DaemonNextPath(stationDir));
    if (!file.open(QIODevice::WriteOnly))
        return; // --status then shows no next session; the daemon runs on
    // The UTC offset is written out, such as +02:00, so a reader running in another time zone
    // still gets the same instant.
    file.write(next ? next->toOffsetFromUtc(next->offsetFromUtc()).toString(Qt::ISODate).toLatin1()
                    : QByteArray("none"));
    file.write("\n");
    file.commit();
}

std::optional<RunningDaemon> FindRunningDaemon(const QString &stationDir)
{
    const QByteArray path = QFile::encodeName(stationDir + QLatin1Char('/') + InstanceLock::fileName());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // A shared lock that is granted means nobody holds the station; it is
    // given back at once.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    char buffer[128] = {};
    // The file's text counts only while another process holds the lock; a file left behind by an
    // ended process is ignored. Reading one byte less than the buffer keeps a final zero.
    const ssize_t got = held ? ::pread(fd, buffer, sizeof buffer - 1, 0) : 0;
    ::close(fd);
    if (!held || got <= 0)
        return std::nullopt;
    const QString text = QString::fromLatin1(buffer, int(got)).trimmed();
    // Everything after the first space must be exactly "daemon": "4711 daemon" passes, while
    // "4711" alone or with another mode does not.
    if (text.section(QLatin1Char(' '), 1) != QStringLiteral("daemon"))
        return std::nullopt;
    RunningDaemon daemon;
    daemon.pid = text.section(QLatin1Char(' '), 0, 0).toLongLong();
    QFile next(DaemonNextPath(stationDir));
    if (next.open(QIODevice::ReadOnly)) {
        // "none" does not parse as a date, so nextSession stays empty, just as when the file is
        // absent.
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(next.readLine().trimmed()), Qt::ISODate);
        if (when.isValid())
            daemon.nextSession = when;
    }
    return daemon;
}

std::optional<QDateTime> NextSlotTime(const Station &s, const QDateTime &now)
{
    std::optional<QDateTime> next;
    for (const TimeSlot &slot : s.TimeSlots) {
        if (!slot.SlotOn)
            continue;
        QDateTime at(now.date(), QTime(slot.SlotHour, slot.SlotMinute));
        // A slot equal to now counts as past: at 06:00:00 the 06:00 slot gives tomorrow, at 05:59
        // it gives today.
        if (at <= now)
            at = at.addDays(1);
        if (!next || at < *next)
            next = at;
    }
    return next;
}

std::optional<QDateTime> NextPlannedSession(const Station &s, int intervalTicks, const QDateTime &now)
{
    if (!s.AutoDialOn)
        return std::nullopt;
    if (s.PermanentLink && !s.FixedTimes) {
        if (s.IntervalMinutes <= 0)
            return std::nullopt;
        // With a 60-minute interval and 600 ticks counted, 3600 - 600 leaves 3000 seconds. Ticks
        // beyond the interval give 0, which means due now.
        const int left = std::max(0, s.IntervalMinutes * 60 - intervalTicks);
        // Milliseconds are dropped so that the result falls on a whole second.
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())).addSecs(left);
    }
    return NextSlotTime(s, now);
}

QString NothingToDoReason(const Station &s)
{
    // Push starts sessions as traffic appears, whatever the plan.
    if (PushActive(s, s))
        return QString();
    if (!s.AutoDialOn)
        return QStringLiteral("AutoDIAL is off (autodial.cfg line 1)");
    if (s.PermanentLink && !s.FixedTimes && s.IntervalMinutes <= 0)
        return QStringLiteral("no interval is chosen (autodial.cfg line 3)");
    // Without a permanent link the time slots apply even when FixedTimes is off, the same split
    // that NextPlannedSession makes.
    if (s.FixedTimes || !s.PermanentLink) {
        for (const TimeSlot &slot : s.TimeSlots)
            if (slot.SlotOn)
                return QString();
        return QStringLiteral("fixed times are chosen but none is set (autodial.cfg lines 5 to 20)");
    }
    return QString();
}

} // namespace zorvik
