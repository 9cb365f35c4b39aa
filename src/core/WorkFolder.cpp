/*
 * Manages the station's "work" folder: hands out paths in it, creating the folder on demand, and
 * clears out leftovers.
 */
#include "core/WorkFolder.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/StationCore.h"

#include <QDir>
#include <QFileInfo>

namespace zorvik {

QString WorkFolder(const StationCore &station)
{
    return station.inAppDir(QStringLiteral("work"));
}

QString OpenWorkFolder(const StationCore &station)
{
    const QString folder = WorkFolder(station);
    // mkpath() also succeeds when the folder already exists, so calling this for each file is
    // harmless.
    if (!QDir().mkpath(folder))
        ThrowFileError(QStringLiteral("Cannot create"), folder, QStringLiteral("mkdir failed"));
    return folder;
}

QString WorkFile(const StationCore &station, const QString &name)
{
    return OpenWorkFolder(station) + QStringLiteral("/") + name;
}

int EmptyWorkFolder(StationCore &station)
{
    QDir folder(WorkFolder(station));
    if (!folder.exists())
        return 0;
    // Hidden and System bring in dot files and broken links, which a plain listing would leave
    // out.
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (names.isEmpty())
        return 0;
    WriteLog(station,
             QStringLiteral("Recovery: removing %1 unfinished work file(s) of an interrupted session from %2: %3")
                 .arg(names.size())
                 .arg(QDir::toNativeSeparators(folder.path()), names.join(QStringLiteral(", "))));
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        // isDir() follows links, so a link to a directory is removed as a file; removing it
        // recursively could empty a directory elsewhere.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    return int(names.size());
}

} // namespace zorvik
