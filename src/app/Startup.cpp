/*
 * Prepares the current directory for use as a station and reports whether that is possible.
 * StartUpStation sets AppDir first, because the later steps build their paths from it, and tests
 * writing before anything is logged or created. Only then are the logs rotated, the settings read
 * and the working directories made. A password or client secret that cannot be protected is logged
 * and does not stop the start.
 */
#include "app/Startup.h"

#include "config/AutoDialSettings.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/OAuthTokenSource.h"
#include "config/PasswordLine.h"
#include "config/ReportSettings.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/Station.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace zorvik {

bool DirectoryWritable(const QString &directory)
{
    // Creating a real file tests what permission bits alone may not show, such as a read-only file
    // system. The X's become a unique name, and the destructor removes the file on return.
    QTemporaryFile probe(directory + QStringLiteral("/.zorvik-write-test-XXXXXX"));
    return probe.open();
}

void RotateOversizedLog(Station &station, const QString &logName)
{
    // QFileInfo gives size 0 for a missing file, so a log that does not exist yet is left alone.
    if (QFileInfo(station.inAppDir(logName)).size() < OversizedLogBytes)
        return;
    if (RotateLogIfFull(station.inAppDir(logName)))
        station.view.addMemoLine(QStringLiteral("%1 too big: kept as %1.1, a new one is started").arg(logName));
}

void CreateWorkingDirectories(Station &station)
{
    struct WorkingDirectory {
        const char *name;
        const char *logLine;
    };
    static const WorkingDirectory directories[] = {
        {"atm", "Creating Directory ATM for Attachments"},
        {"workdir1", "Creating Directory WORKDIR1 for unpacked ZIP-files"},
        {"workdir2", "Creating Directory WORKDIR2 for unpacked ZIP-files (checked for duplicate names)"},
        {"backup", "Creating Directory BACKUP for Backup-files"},
        {"mes", "Creating Directory MES for Message-files"},
        {"mpart", "Creating Directory MPART for Multipart Message-files"},
    };
    // Makes the attachments line appear once, right after the first table entry, which is atm, has
    // been dealt with.
    bool first = true;
    for (const WorkingDirectory &directory : directories) {
        const QString name = QString::fromLatin1(directory.name);
        // The bare name is checked here while mkdir works under AppDir, so AppDir must be the
        // current directory, as StartUpStation sets it.
        if (!IsDirectory(name)) {
            WriteLog(station, QString::fromLatin1(directory.logLine));
            // A failure shows later, where the directory is used.
            QDir(station.AppDir).mkdir(name);
        }
        if (first) {
            WriteLog(station, QStringLiteral("Attachments are put in: ") +
                                  QDir::toNativeSeparators(station.inAppDir(QStringLiteral("atm/"))));
            first = false;
        }
    }
}

void WarnAboutOtherOwner(Station &station)
{
    const QString owner = OwnerName(station.AppDir);
    const QString user = ProcessUserName();
    // An empty owner name means there is nothing to compare, so no warning is given.
    if (owner.isEmpty() || owner == user)
        return;
    const QString dir = QDir::toNativeSeparators(station.AppDir);
    WriteMainLog(station, QStringLiteral("WARNING: ZORVIK runs as user %1, but the station directory %2 belongs to "
                                         "user %3. What this run writes (logs, mail, backups) belongs to %1, and a "
                                         "later run as %3 may not be able to use it. Run it as %3: sudo -u %3 zorvik "
                                         "--station %2 ...")
                              .arg(user, dir, owner));
}

bool StartUpStation(Station &s)
{
    s.AppDir = QDir::currentPath();
    // Start-up is no session: its lines go to zorvik.log.
    s.SessionLogOpen = false;
    if (!DirectoryWritable(s.AppDir)) {
        // The message goes to the view because a log line would need the same directory.
        s.view.showMessage(MessageKind::Error, QStringLiteral("ZORVIK cannot write in its start directory %1.\n"
                                                              "Start it in a station directory you may write to.")
                                                   .arg(QDir::toNativeSeparators(s.AppDir)));
        return false;
    }
    s.view.setStatusPanel(0, QStringLiteral("OFFLINE"));
    WarnAboutOtherOwner(s);
    RotateOversizedLog(s, QStringLiteral("zorvik.log"));
    RotateOversizedLog(s, QStringLiteral("connect.log"));
    s.view.showPage(Page::Status);
    WriteLog(s, QStringLiteral("Reading AutoDial Config"));
    ReadAutoDialCfg(s, s);
    CreateWorkingDirectories(s);
    ReadImportSettings(s, s);
    ReadExtraSettings(s, s);
    ReadReportSettings(s, s);
    // Each protection has its own try block, so a failure with the password does not keep the
    // client secret from being protected.
    try {
        ProtectClearPassword(s);
    } catch (const Failure &error) {
        WriteLog(s, QStringLiteral("WARNING: The password in zorvik.cfg stays in the clear: ") + error.text());
    }
    try {
        ProtectClearOAuthSecret(s);
    } catch (const Failure &error) {
        WriteLog(s, QStringLiteral("WARNING: The client secret in oauth.cfg stays in the clear: ") + error.text());
    }
    return true;
}

bool ReadTrayFlag(Station &station)
{
    // Only the file's presence and readability count; its content is not looked at.
    if (!FileReadable(station.inAppDir(QStringLiteral("taskicon"))))
        return false;
    WriteLog(station, QStringLiteral("Running Zorvik as Tray icon on startup."));
    return true;
}

} // namespace zorvik
