/*
 * Reads and writes the four numbers of extra.cfg and estimates archive sizes. Reading parses and
 * checks the numbers in local variables and assigns them together, so a refused line leaves the
 * settings as they were. Saving writes the values it is given and does not touch the settings in
 * memory.
 */
#include "config/ExtraSettings.h"

#include "config/SettingsFile.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/StationCore.h"
#include "core/TextFile.h"

#include <algorithm>

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("extra.cfg");

} // namespace

void ReadExtraSettings(StationCore &station, ExtraSettings &extra)
{
    if (const std::optional<QStringList> file =
            ReadSettingsFile(station, FileName, QStringLiteral("Reading Extra configfile"))) {
        const QStringList &lines = *file;
        const int days = ParseWholeNumber(LineAt(lines, 0), FileName, 1);
        const int size = ParseWholeNumber(LineAt(lines, 1), FileName, 2);
        const QString maxLine = LineAt(lines, 2).trimmed();
        const QString reserveLine = LineAt(lines, 3).trimmed();
        // An empty line and "0" differ: empty gives the default of 256 MB, "0" is kept and means
        // no maximum.
        const int maximum = maxLine.isEmpty() ? MaxMessageMBDefault : ParseWholeNumber(maxLine, FileName, 3);
        const int reserve = reserveLine.isEmpty() ? ReserveMBUnset : ParseWholeNumber(reserveLine, FileName, 4);
        if (maximum < 0 || maximum > MaxMessageMBMax)
            throw Failure::settings(FileName, 3,
                                    QStringLiteral("the maximum message size must be 0 to %1 MB, found %2")
                                        .arg(MaxMessageMBMax)
                                        .arg(maximum));
        // ReserveMBUnset is itself negative, so a negative reserve passes only when it comes from
        // an empty line; a typed "-1" is refused.
        if ((reserve < 0 && !reserveLine.isEmpty()) || reserve > MaxMessageMBMax)
            throw Failure::settings(FileName, 4,
                                    QStringLiteral("the free-space reserve must be 0 to %1 MB, found %2")
                                        .arg(MaxMessageMBMax)
                                        .arg(reserve));
        extra.BackupDays = days;
        // The part size is clamped where the two limits above are refused: 10 becomes 25 and 20000
        // becomes 9999.
        extra.MultipartSizeKB = std::clamp(size, MultipartSizeMin, MultipartSizeMax);
        extra.MaxMessageMB = maximum;
        extra.ReserveMB = reserve;
    } else {
        // Without the file the defaults are assigned afresh, so values from an earlier read do not
        // survive.
        extra.BackupDays = 0;
        extra.MultipartSizeKB = MultipartSizeDefault;
        extra.MaxMessageMB = MaxMessageMBDefault;
        extra.ReserveMB = ReserveMBUnset;
    }
    station.view.settingsChanged(Page::Extra);
}

void SaveExtraSettings(StationCore &station, int backupDays, int multipartSizeKB, int maxMessageMB, int reserveMB)
{
    WriteLog(station, QStringLiteral("Creating Extra configfile"));
    WriteSettingsFile(station, FileName,
                      {QString::number(backupDays), QString::number(multipartSizeKB), QString::number(maxMessageMB),
                       QString::number(reserveMB)});
}

QString ZipSizeEstimate(int multipartSizeKB)
{
    // Takes off 62 percent in whole numbers, multiplying before dividing: 500 * 62 / 100 is 310,
    // which leaves 190; for 25 it is 15, which leaves 10.
    return QString::number(multipartSizeKB - multipartSizeKB * 62 / 100) + QStringLiteral(" Kb.");
}

} // namespace zorvik
