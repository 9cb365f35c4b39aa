#include "outbound/ZipPackaging.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "config/Station.h"
#include "platform/ZipArchive.h"

#include <QFileInfo>

namespace zorvik {

QString ArchiveNameOf(const QString &exportFile)
{
    return ShortBaseName(exportFile) + QStringLiteral(".zip");
}

void AddToArchive(Station &station, const QString &archiveName, const QString &filePath, const QString &entryName)
{
    const ZipAddResult result = AddFileToZip(station.inAppDir(archiveName), filePath, entryName);
    if (!result.error.isEmpty())
        WriteLog(station, QStringLiteral("ERROR: ZIP-file %1: %2").arg(archiveName, result.error));
    WriteLog(station, QStringLiteral("Files added = %1").arg(result.added));
}

void CreateZips(Station &station)
{
    WriteLog(station, QStringLiteral("** CREATING ZIP-FILES **"));
    for (const ExportRow &row : station.ExportTable) {
        if (row.ExportActive != QStringLiteral("1") || row.ExportMultipart != QStringLiteral("0"))
            continue;
        const QString path = ResolvePath(station, station.ExportDir, row.ExportFile);
        if (!FileReadable(path))
            continue;
        WriteLog(station, QStringLiteral("Found Exportfile : ") + row.ExportFile);
        const QString archive = ArchiveNameOf(row.ExportFile);
        WriteLog(station, QStringLiteral("Creating ZIP-file : ") + archive);
        AddToArchive(station, archive, path, QFileInfo(row.ExportFile).fileName());
    }
}

} // namespace zorvik
