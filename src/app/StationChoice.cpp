/*
 * Decides whether a folder can be used as a station without asking. AskBeforeMakingStation tests
 * the home folder first, so home asks even when it already holds station files, then lets
 * IsStation settle known stations.
 */
#include "app/StationChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zorvik {

bool IsStation(const QString &dir)
{
    const QDir d(dir);
    for (const char *name :
         {"zorvik.cfg", "export.cfg", "import.cfg", "autodial.cfg", "report.cfg", "extra.cfg", "partners.cfg",
          "include.txt", "station.key", "taskicon", "zorvik.log", "connect.log", "history.log", "mes", "atm"})
        if (QFileInfo::exists(d.filePath(QLatin1String(name))))
            return true;
    return !d.entryList({QStringLiteral("*.grp"), QStringLiteral("*.GRP")}, QDir::Files).isEmpty();
}

bool AskBeforeMakingStation(const QString &dir)
{
    // Canonical paths resolve symbolic links, so a link to the home folder counts as home too.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical == QFileInfo(QDir::homePath()).canonicalFilePath())
        return true;
    if (IsStation(dir))
        return false;
    // What a start leaves before it asks (the lock, the window's place) is no other file.
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Hidden entries count, so a folder holding nothing but one dot file still asks.
    for (const QString &entry : entries)
        if (entry != QLatin1String("zorvik.pid") && entry != QLatin1String("window.ini"))
            return true;
    return false;
}

} // namespace zorvik
