#include "outbound/ZipPackaging.h"

#include "core/DurableFile.h"
#include "core/FreeSpace.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "core/NameCase.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/MainSettings.h"
#include "core/StationCore.h"
#include "outbound/OutboundSettings.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFileInfo>

namespace zorvik {

QString ArchiveNameOf(const QString &exportFile)
{
    return ShortBaseName(exportFile) + QStringLiteral(".zip");
}

bool AddToArchive(StationCore &station, const ExtraSettings &extra, const QString &archiveName, const QString &filePath,
                  const QString &entryName)
{
    // The archive is built under a temporary name (from a copy of the one
    // waiting, if any) and takes its name only when it is whole on disk.
    const QString archive = station.inAppDir(archiveName);
    DurableFile out(archive);
    QFile::remove(out.temporaryPath());
    ZipAddResult result;
    try {
        // The archive grows by at most what it takes in (a copy of the one waiting and the new entry).
        KeepReserve(archive, extra.reserveBytes(),
                    QFileInfo(filePath).size() + (QFileInfo::exists(archive) ? QFileInfo(archive).size() : 0));
        if (QFileInfo::exists(archive))
            CopyDurably(archive, out.temporaryPath(), TemporaryNameFor(out.temporaryPath()));
        result = AddFileToZip(out.temporaryPath(), filePath, entryName);
        if (result.error.isEmpty())
            out.commit();
    } catch (const ZorvikError &error) {
        result = {0, error.text()};
    }
    if (!result.error.isEmpty()) {
        WriteLog(station, QStringLiteral("ERROR: ZIP-file %1: %2").arg(archiveName, result.error));
        WriteLog(station, QStringLiteral("Files added = %1").arg(result.added));
        return false;
    }
    WriteLog(station, QStringLiteral("Files added = %1").arg(result.added));
    return true;
}

void CreateZips(StationCore &station, const OutboundSettings &settings, RunningSession &session)
{
    WriteLog(station, QStringLiteral("** CREATING ZIP-FILES **"));
    for (const ExportRow &row : settings.exports.ExportTable) {
        if (row.ExportActive != QStringLiteral("1") || row.ExportMultipart != QStringLiteral("0"))
            continue;
        const QString path = ResolvePath(station, settings.main.ExportDir, row.ExportFile);
        if (!RegularFileExists(path))
            continue;
        // The BBS may keep the file to itself; the row waits, the sysop is told.
        if (!MayRead(path)) {
            const QString text = QStringLiteral("The export file %1 cannot be read by user %2 (it needs read "
                                                "permission): its row is skipped")
                                     .arg(QDir::toNativeSeparators(path), ProcessUserName());
            WriteLog(station, QStringLiteral("ERROR: ") + text);
            session.noteFailure(FailureKind::Local, text);
            continue;
        }
        WriteLog(station, QStringLiteral("Found Exportfile : ") + row.ExportFile);
        const QString archive = ArchiveNameOf(row.ExportFile);
        WriteLog(station, QStringLiteral("Creating ZIP-file : ") + archive);
        // The export file stays for the next session; the session still ends failed.
        if (!AddToArchive(station, settings.extra, archive, path, QFileInfo(row.ExportFile).fileName()))
            session.noteFailure(FailureKind::Local, QStringLiteral("Cannot write the ZIP-file ") + archive);
    }
}

} // namespace zorvik
