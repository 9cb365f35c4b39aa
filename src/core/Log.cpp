#include "core/Log.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/StationCore.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>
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
// Returns the descriptor it appended through, open (its file's status in
// *st), or -1 when it created the log anew.
int OpenAndWrite(const QString &absolutePath, const QByteArray &bytes, const QStringList &lines, struct stat *st)
{
    const QByteArray path = QFile::encodeName(absolutePath);
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || ::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || (st->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        if (fd >= 0)
            ::close(fd);
        AppendTextLines(absolutePath, lines, /*createAnew=*/true);
        return -1;
    }
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        const int error = errno;
        ::close(fd);
        ThrowFileError(QStringLiteral("Cannot write"), absolutePath, QString::fromLocal8Bit(std::strerror(error)));
    }
    return fd;
}

// The logs stay open between entries: a session writes thousands of them.
// Before each entry the path is looked at again (one stat, no open), and a
// log that is not the file held open any more (rotated, moved into a
// backup, removed and made anew) or that the sysop made read-only is opened
// as above, as is a log whose write failed. The file held open cannot be
// freed, so no new file at the path can have its device and inode.
class OpenLogs {
public:
    void write(const QString &absolutePath, const QStringList &lines)
    {
        QByteArray bytes;
        for (const QString &line : lines)
            bytes += line.toLatin1() + "\r\n";
        const std::lock_guard<std::mutex> lock(mutex_);
        auto held = std::find_if(logs_.begin(), logs_.end(), [&](const Held &log) { return log.path == absolutePath; });
        if (held != logs_.end()) {
            struct stat now {};
            const bool same = ::stat(QFile::encodeName(absolutePath).constData(), &now) == 0 &&
                              now.st_dev == held->device && now.st_ino == held->inode && S_ISREG(now.st_mode) &&
                              (now.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
            const ssize_t written = same ? ::write(held->fd, bytes.constData(), size_t(bytes.size())) : -1;
            const int error = errno;
            if (written == bytes.size())
                return;
            ::close(held->fd);
            logs_.erase(held);
            // Part of the entry is in: writing it again would repeat that part.
            if (written > 0)
                ThrowFileError(QStringLiteral("Cannot write"), absolutePath,
                               QString::fromLocal8Bit(std::strerror(error)));
        }
        struct stat opened {};
        const int fd = OpenAndWrite(absolutePath, bytes, lines, &opened);
        if (fd < 0)
            return;
        // A station has three logs; a process that has run several keeps the latest.
        if (logs_.size() >= MaxHeld) {
            ::close(logs_.front().fd);
            logs_.erase(logs_.begin());
        }
        logs_.push_back({absolutePath, fd, opened.st_dev, opened.st_ino});
    }

private:
    // The file a descriptor holds open keeps its device and inode.
    struct Held {
        QString path;
        int fd;
        dev_t device;
        ino_t inode;
    };
    static constexpr std::size_t MaxHeld = 6;
    std::mutex mutex_;
    std::vector<Held> logs_;
};

void WriteEntry(const QString &absolutePath, const QStringList &lines)
{
    static OpenLogs logs;
    logs.write(absolutePath, lines);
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
    // Written in one go: a session logs thousands of entries.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d  %d",
                                     DayNames[date.dayOfWeek() % 7], date.day(), MonthNames[date.month() - 1],
                                     date.year(), time.hour(), time.minute(), time.second(), time.msec());
    return QString::fromLatin1(text, std::clamp(length, 0, int(sizeof text) - 1));
}

QString TimeStamp(const StationCore &station)
{
    return TimeStamp(station.clock.now());
}

namespace {

void WriteLogEntry(StationCore &station, const QString &message, bool toSessionLog)
{
    const QStringList entry{QStringLiteral("   ") + TimeStamp(station), message};
    station.view.addMemoLine(entry.first());
    station.view.addMemoLine(message);
    station.view.logEntry(message);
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
