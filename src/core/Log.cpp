#include "core/Log.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/StationCore.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace {

const char *const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appends to a log that opens for reading and writing, else creates it anew
// (the same test as FileReadable, made on the one descriptor that writes).
// Raises a local failure naming the log when the entry cannot be written.
void WriteEntry(const QString &absolutePath, const QStringList &lines)
{
    const QByteArray path = QFile::encodeName(absolutePath);
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        if (fd >= 0)
            ::close(fd);
        AppendTextLines(absolutePath, lines, /*createAnew=*/true);
        return;
    }
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    const int error = errno;
    ::close(fd);
    if (!written)
        ThrowFileError(QStringLiteral("Cannot write"), absolutePath, QString::fromLocal8Bit(std::strerror(error)));
}

// One entry in one log file. An entry that cannot be written (a full disk, a
// log made read-only) goes to standard error instead, which the journal keeps
// for the daemon, and the log carries on: no caller, least of all the end of
// a session, is ever cut short by its own log. The station remembers the
// failure, so the session can report it.
void WriteEntryOrReport(StationCore &station, const QString &absolutePath, const QStringList &lines)
{
    QString reason;
    try {
        WriteEntry(absolutePath, lines);
        return;
    } catch (const Failure &failure) {
        reason = failure.text();
    } catch (const std::exception &error) {
        reason = QStringLiteral("Cannot write %1: %2")
                     .arg(QDir::toNativeSeparators(absolutePath), QString::fromLocal8Bit(error.what()));
    }
    station.LogFailure = reason;
    const QByteArray text =
        "zorvik: " + reason.toLocal8Bit() + "; the entry: " + lines.join(QStringLiteral(" ")).toLocal8Bit() + '\n';
    // Nothing is left to tell if standard error is gone too.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.constData(), size_t(text.size()));
}

} // namespace

QString TimeStamp(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    return QString::fromLatin1("%1, %2 %3 %4 %5:%6:%7  %8")
        .arg(QLatin1String(DayNames[date.dayOfWeek() % 7]))
        .arg(date.day())
        .arg(QLatin1String(MonthNames[date.month() - 1]))
        .arg(date.year())
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec());
}

QString TimeStamp(const StationCore &station)
{
    return TimeStamp(station.clock.now());
}

namespace {

void WriteLogEntry(StationCore &station, const QString &message, bool toSessionLog)
{
    const QString indent = QStringLiteral("   ");
    station.view.addMemoLine(indent + TimeStamp(station));
    station.view.addMemoLine(message);
    station.view.logEntry(message);
    const QStringList entry{indent + TimeStamp(station), message};
    // The log is kept to two generations of 5 MB while the program runs.
    RotateLogIfFull(station.inAppDir(QStringLiteral("zorvik.log")));
    WriteEntryOrReport(station, station.inAppDir(QStringLiteral("zorvik.log")), entry);
    if (toSessionLog)
        WriteEntryOrReport(station, station.inAppDir(QStringLiteral("session.log")), entry);
}

} // namespace

void WriteLog(StationCore &station, const QString &message)
{
    WriteLogEntry(station, message, station.SessionLogOpen);
}

void WriteMainLog(StationCore &station, const QString &message)
{
    WriteLogEntry(station, message, false);
}

void WriteConnectLog(StationCore &station, const QString &message)
{
    WriteEntryOrReport(station, station.inAppDir(QStringLiteral("connect.log")),
                       {TimeStamp(station) + QStringLiteral(" : ") + message});
}

} // namespace zorvik
