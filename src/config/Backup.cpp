/*
 * Copies a session's files into a folder of its own under backup and removes folders that have
 * aged out. OpenSessionBackupDir chooses the folder, BackupFile and BackupOrFail copy into the one
 * the session reports, and PruneBackups judges folders by the month and day in their names. A
 * BackupDays of 0 stops the copying and makes every session folder count as expired.
 */
#include "config/Backup.h"

#include "config/ExtraSettings.h"
#include "core/StationCore.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/FreeSpace.h"
#include "core/Log.h"
#include "core/RunningSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zorvik {

namespace {

QString BackupRoot(const StationCore &station)
{
    return station.inAppDir(QStringLiteral("backup"));
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

void OpenSessionBackupDir(StationCore &station, RunningSession &session)
{
    const QString root = BackupRoot(station);
    if (!IsDirectory(root)) {
        WriteLog(station, QStringLiteral("Creating Directory BACKUP for Backup-files"));
        QDir().mkpath(root);
    }
    const QDate today = station.clock.now().date();
    QString name;
    // Takes the first free number of the day: with 03-05-01 and 03-05-02 present, the next is
    // 03-05-03. Number 99 is used even if it exists, so further sessions that day share it.
    for (int nn = 1; nn <= 99; ++nn) {
        name = QStringLiteral("%1-%2-%3")
                   .arg(today.month(), 2, 10, QLatin1Char('0'))
                   .arg(today.day(), 2, 10, QLatin1Char('0'))
                   .arg(nn, 2, 10, QLatin1Char('0'));
        if (nn == 99 || !IsDirectory(root + QStringLiteral("/") + name))
            break;
    }
    const QString directory = root + QStringLiteral("/") + name;
    WriteLog(station, QStringLiteral("Creating BACKUP-DIR : ") + Native(directory));
    QDir().mkpath(directory);
    session.BackupDir = directory;
}

bool BackupFile(StationCore &station, const ExtraSettings &extra, const RunningSession &session, const QString &source,
                const QString &subdirectory, const QString &name)
{
    // For callers that carry on without the copy: a failed copy has already been logged by
    // BackupOrFail, so the error becomes false here.
    try {
        BackupOrFail(station, extra, session, source, subdirectory, name);
        return true;
    } catch (const ZorvikError &) {
        return false;
    }
}

void BackupOrFail(StationCore &station, const ExtraSettings &extra, const RunningSession &session,
                  const QString &source, const QString &subdirectory, const QString &name)
{
    // With backups switched off this counts as success, and BackupFile returns true.
    if (extra.BackupDays == 0)
        return;
    QString folder = session.backupFolder();
    if (!subdirectory.isEmpty()) {
        WriteLog(station, QStringLiteral("Creating Backup-subdir : ") + subdirectory);
        folder += QStringLiteral("/") + subdirectory;
        QDir().mkpath(folder);
    }
    WriteLog(station, QStringLiteral("Creating Backup of : ") + name);
    const QString target = folder + QStringLiteral("/") + name;
    try {
        // Comes before the copy, so an error thrown here leaves the target untouched.
        KeepReserve(folder, extra.reserveBytes(), QFileInfo(source).size());
        CopyDurably(source, target);
    } catch (const ZorvikError &error) {
        const QString text =
            QStringLiteral("Backup of %1 to %2 failed: %3").arg(Native(source), Native(target), error.text());
        WriteLog(station, QStringLiteral("ERROR: ") + text);
        // Thrown anew so that the caller's error names both paths as well as the cause.
        throw ZorvikError(text);
    }
}

int MonthLength(int month, int year)
{
    return QDate(year, month, 1).daysInMonth();
}

bool BackupDirExpired(int mm, int dd, const QDate &today, int keepDays)
{
    const int d = today.day();
    const int m = today.month();
    const int k = keepDays;
    // The cutoff lies in this month: on 20 March with 5 days, 03-14 goes and 03-15 stays. Folders
    // from January go whatever their day, and 0 days expires everything.
    if (d - k >= 0)
        return dd < d - k || k == 0 || mm <= m - 2;
    const int previousLength = m == 1 ? MonthLength(12, today.year() - 1) : MonthLength(m - 1, today.year());
    // The span reaches into the previous month: on 3 March with 10 days and a February of 28, this
    // is 28 - (10 - 3) = 21, so 02-20 goes and 02-21 stays.
    const int firstKept = previousLength - (k - d);
    // In January the previous month is 12, which the comparisons below would take for a later one.
    // Folders of months other than December and January go.
    if (m == 1)
        return (mm == 12 && dd < firstKept) || (mm != 12 && mm != 1);
    // The names carry no year, so a month two or more ahead of today's is taken as last year's and
    // goes.
    return (mm <= m - 1 && dd < firstKept) || mm <= m - 2 || mm >= m + 2;
}

void PruneBackups(StationCore &station, const ExtraSettings &extra)
{
    // Folders with any other form of name are left alone.
    static const QRegularExpression sessionName(QStringLiteral("^(\\d\\d)-(\\d\\d)-\\d\\d$"));
    const QString root = BackupRoot(station);
    QDir::setCurrent(root);
    const QDate today = station.clock.now().date();
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : entries) {
        const QRegularExpressionMatch match = sessionName.match(name);
        if (!match.hasMatch())
            continue;
        if (!BackupDirExpired(match.captured(1).toInt(), match.captured(2).toInt(), today, extra.BackupDays))
            continue;
        WriteLog(station, QStringLiteral("Deleting BACKUP DIR: ") + Native(root + QStringLiteral("/") + name));
        RecycleFile(station, true, root + QStringLiteral("/") + name);
        // The log entry made AppDir current again; the rest works inside backup.
        QDir::setCurrent(root);
    }
}

} // namespace zorvik
