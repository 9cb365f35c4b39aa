/*
 * Copies the station's settings files, partner list and group files out to a folder and back
 * again. Both directions go by the same order: the fixed names, then the partner list, then the
 * *.grp files that the source side holds. Each file is handled on its own, so a failure is shown
 * for that file and the loop goes on to the next; the closing message follows in either case.
 * Copies arrive under a temporary name beside their target and are renamed into place as the last
 * step.
 */
#include "config/ConfigBackup.h"

#include "config/Partners.h"
#include "core/StationCore.h"
#include "core/FileUtils.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>

namespace zorvik {

namespace {

// A file in the backup folder as the messages name it.
QString InFolder(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QStringLiteral("/") + name);
}

QStringList GroupFiles(const QString &folder)
{
    // Hidden and System are named because entryList would otherwise leave such files out of the
    // list.
    return QDir(folder).entryList({QStringLiteral("*.grp")}, QDir::Files | QDir::Hidden | QDir::System);
}

// The copy runs under a partial name, so an interrupted or failed copy never stands under the real
// name. False when the copy or the rename failed.
bool CopyReplacing(const QString &source, const QString &target)
{
    const QString partial = target + QStringLiteral(".zorvik-copy");
    // QFile::copy refuses to overwrite, so a partial left by an interrupted run would block this
    // one.
    QFile::remove(partial);
    if (!QFile::copy(source, partial))
        return false;
    // QFile::rename does not replace an existing file either, so the name is freed just before,
    // once the new copy is complete.
    QFile::remove(target);
    if (QFile::rename(partial, target))
        return true;
    QFile::remove(partial);
    return false;
}

void BackupOne(StationCore &s, const QString &folder, const QString &name)
{
    const QString local = s.inAppDir(name);
    // A file the station does not have is skipped without a message; restoring, by contrast, warns
    // about a fixed name the folder lacks.
    if (!FileReadable(local))
        return;
    if (CopyReplacing(local, folder + QStringLiteral("/") + name)) {
        WriteLog(s, QStringLiteral("Backup of file ") + name + QStringLiteral(" created."));
        s.view.processEvents();
    } else {
        s.view.showMessage(MessageKind::Warning, QStringLiteral("Failed to copy file: ") + name);
    }
}

void RestoreOne(StationCore &s, const QString &folder, const QString &name)
{
    const QString saved = folder + QStringLiteral("/") + name;
    if (!FileReadable(saved)) {
        s.view.showMessage(MessageKind::Warning,
                           QStringLiteral("File ") + InFolder(folder, name) + QStringLiteral(" not found."));
        return;
    }
    // The copy goes in under a temporary name first, so a failure loses nothing.
    const QString local = s.inAppDir(name);
    const QString incoming = local + QStringLiteral(".zorvik-restore");
    QFile::remove(incoming);
    if (!QFile::copy(saved, incoming)) {
        QFile::remove(incoming);
        s.view.showMessage(MessageKind::Warning, QStringLiteral("Failed to restore file: ") + InFolder(folder, name));
        return;
    }
    // Runs only after the copy has arrived, so a failed copy leaves the local file out of the
    // trash.
    if (FileReadable(local))
        TrashFile(s, local); // the sysop restored over it: a slip can be undone
    // The name must be free for the rename below; when nothing is left there, the failed remove
    // does no harm.
    QFile::remove(local);
    if (!QFile::rename(incoming, local)) {
        s.view.showMessage(MessageKind::Warning, QStringLiteral("Failed to restore file: ") + InFolder(folder, name));
        return;
    }
    WriteLog(s, QStringLiteral("Restored file ") + name);
    s.view.processEvents();
}

} // namespace

QStringList ConfigFileNames()
{
    return {QStringLiteral("zorvik.cfg"), QStringLiteral("autodial.cfg"), QStringLiteral("import.cfg"),
            QStringLiteral("export.cfg"), QStringLiteral("extra.cfg"),    QStringLiteral("report.cfg"),
            QStringLiteral("include.txt")};
}

void BackupConfiguration(StationCore &s, const QString &folder)
{
    for (const QString &name : ConfigFileNames())
        BackupOne(s, folder, name);
    // The partner list goes along when there is one; the station key never does.
    BackupOne(s, folder, QLatin1String(PartnersFileName));
    const QStringList groups = GroupFiles(s.AppDir);
    WriteLog(s, QStringLiteral("Creating backup of groupfiles (*.grp)"));
    for (const QString &name : groups)
        BackupOne(s, folder, name);
    s.view.showMessage(MessageKind::Information,
                       QStringLiteral("Backup created in ") + QDir::toNativeSeparators(folder));
}

void RestoreConfiguration(StationCore &s, const QString &folder)
{
    for (const QString &name : ConfigFileNames())
        RestoreOne(s, folder, name);
    // A backup from before partners.cfg existed leaves the station's list as it is.
    if (FileReadable(folder + QStringLiteral("/") + QLatin1String(PartnersFileName)))
        RestoreOne(s, folder, QLatin1String(PartnersFileName));
    // The list comes from the backup folder, so a group file that exists only at the station is
    // left as it is.
    const QStringList groups = GroupFiles(folder);
    WriteLog(s, QStringLiteral("Restoring groupfiles (*.grp)"));
    for (const QString &name : groups)
        RestoreOne(s, folder, name);
    s.view.showMessage(MessageKind::Information,
                       QStringLiteral("Configuration restored from %1.").arg(QDir::toNativeSeparators(folder)));
}

} // namespace zorvik
