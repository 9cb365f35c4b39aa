#pragma once

#include "outbound/OutboundSettings.h"

#include <QString>
#include <QStringList>

namespace zorvik {

class StationCore;
struct ExtraSettings;
struct RunningSession;

// Cuts the export file of every active multipart row into parts of about
// MultipartSizeKB KB of line text, each ending after an "/EX" line, packs
// each part into its own archive and removes the export file (backed up
// into the session's backup folder).
void CreateMultipart(StationCore &station, const OutboundSettings &settings, RunningSession &session);

// Cuts one export file into part files in mpart and, with pack, one archive
// per part; returns the part names, and in *end (if given) how far into the
// export file the cut went. The export file itself stays.
QStringList CutExportFile(StationCore &station, const ExtraSettings &extra, const QString &exportFile,
                          const QString &exportPath, bool pack, qint64 *end = nullptr);

// The highest N of ExportFile_N waiting in mpart or as ExportFile_N.zip in
// AppDir (0 when none): a new split numbers on from there, so no part that
// is still to be delivered is overwritten.
int HighestWaitingPart(const StationCore &station, const QString &exportFile);

} // namespace zorvik
