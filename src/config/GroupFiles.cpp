/*
 * Turns group names into paths of .grp files in the station directory and reads the addresses they
 * hold.
 */
#include "config/GroupFiles.h"

#include "core/FileUtils.h"
#include "core/StationCore.h"
#include "core/TextFile.h"

namespace zorvik {

QString NewGroupFileName(const QString &chosen)
{
    // The test looks anywhere in the name, so "a.grp.txt" is kept as it is.
    return chosen.contains(QStringLiteral(".grp")) ? chosen : chosen + QStringLiteral(".grp");
}

QString GroupFilePath(const StationCore &station, const QString &groupName)
{
    return station.inAppDir(groupName + QStringLiteral(".grp"));
}

QStringList ReadGroupFile(const StationCore &station, const QString &groupName)
{
    QStringList addresses;
    // Trimming only decides whether a line counts; the line itself is added untrimmed.
    for (const QString &line : ReadTextLines(GroupFilePath(station, groupName)))
        if (!TrimTrailing(line).isEmpty())
            addresses.append(line);
    return addresses;
}

} // namespace zorvik
