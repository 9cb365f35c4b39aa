/*
 * Finds directory entries without regard to letter case; ResolvePath splits off the last part of a
 * name and leaves the search to ResolveName.
 */
#include "core/NameCase.h"

#include "core/Log.h"
#include "core/StationCore.h"

#include <QDir>
#include <QFileInfo>

namespace zorvik {

QString ResolveName(StationCore &station, const QString &directory, const QString &name)
{
    const QString literal = directory + QStringLiteral("/") + name;
    if (name.isEmpty() || QFileInfo::exists(literal))
        return literal;
    QStringList matches;
    for (const QString &entry :
         QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            matches.append(entry);
    if (matches.isEmpty())
        return literal;
    if (matches.size() > 1) {
        // The lowercased path is the key, so GATE.OUT and Gate.Out asked for in one directory
        // share a single warning.
        const QString key = QDir::cleanPath(literal).toLower();
        if (!station.ReportedNameClashes.contains(key)) {
            station.ReportedNameClashes.insert(key);
            WriteLog(station, QStringLiteral("WARNING: %1 names %2 in %3; using %4")
                                  .arg(name, matches.join(QStringLiteral(", ")), QDir::toNativeSeparators(directory),
                                       matches.first()));
        }
    }
    return directory + QStringLiteral("/") + matches.first();
}

QString ResolvePath(StationCore &station, const QString &directory, const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return ResolveName(station, directory, relative);
    // Only the last part is matched without regard to case; the folder parts are used as spelled.
    // "sub/GATE.OUT" below /bbs searches /bbs/sub for GATE.OUT.
    return ResolveName(station, directory + QStringLiteral("/") + relative.left(slash), relative.mid(slash + 1));
}

} // namespace zorvik
