#pragma once

#include "outbound/OutboundSettings.h"

#include <QString>

namespace zorvik {

class StationCore;
struct ExtraSettings;
struct RunningSession;

// The archive of a single row: ShortBaseName(ExportFile) + ".zip" in AppDir.
QString ArchiveNameOf(const QString &exportFile);

// Packs the export file of every active single row into its own archive;
// an archive that cannot be written is a local failure of the session.
void CreateZips(StationCore &station, const OutboundSettings &settings, RunningSession &session);

// Adds one file to an archive in AppDir and logs "Files added = N" (with the
// reason first when nothing was added). The archive is written durably; false
// when nothing was added (a waiting archive then stays as it was).
bool AddToArchive(StationCore &station, const ExtraSettings &extra, const QString &archiveName, const QString &filePath,
                  const QString &entryName);

} // namespace zorvik
