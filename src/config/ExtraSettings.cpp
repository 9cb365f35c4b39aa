#include "config/ExtraSettings.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/Station.h"
#include "core/TextFile.h"

#include <algorithm>

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("extra.cfg");

} // namespace

void ReadExtraSettings(Station &station)
{
    const QString path = station.inAppDir(FileName);
    if (FileReadable(path)) {
        WriteLog(station, QStringLiteral("Reading Extra configfile"));
        const QStringList lines = ReadTextLines(path);
        const int days = ParseWholeNumber(LineAt(lines, 0), FileName, 1);
        const int size = ParseWholeNumber(LineAt(lines, 1), FileName, 2);
        station.BackupDays = days;
        station.MultipartSizeKB = std::clamp(size, MultipartSizeMin, MultipartSizeMax);
    } else {
        station.BackupDays = 0;
        station.MultipartSizeKB = MultipartSizeDefault;
    }
    station.view.settingsChanged(Page::Extra);
}

void SaveExtraSettings(Station &station, int backupDays, int multipartSizeKB)
{
    WriteLog(station, QStringLiteral("Creating Extra configfile"));
    WriteTextLines(station.inAppDir(FileName), {QString::number(backupDays), QString::number(multipartSizeKB)});
}

QString ZipSizeEstimate(int multipartSizeKB)
{
    return QString::number(multipartSizeKB - multipartSizeKB * 62 / 100) + QStringLiteral(" Kb.");
}

} // namespace zorvik
