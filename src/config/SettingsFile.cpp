/*
 * Both directions resolve the name against the station directory, so a reader and a writer of one
 * name meet at the same file.
 */
#include "config/SettingsFile.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/StationCore.h"
#include "core/TextFile.h"

namespace zorvik {

std::optional<QStringList> ReadSettingsFile(StationCore &station, const QString &name, const QString &announce)
{
    const QString path = station.inAppDir(name);
    if (!FileReadable(path))
        return std::nullopt;
    // Logged only after the readability test, so an absent file leaves no announcement.
    if (!announce.isEmpty())
        WriteLog(station, announce);
    return ReadTextLines(path);
}

void WriteSettingsFile(const StationCore &station, const QString &name, const QStringList &lines)
{
    ReplaceTextLines(station.inAppDir(name), lines);
}

} // namespace zorvik
