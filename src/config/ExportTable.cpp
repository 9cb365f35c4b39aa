/*
 * Loads and stores the export table as a flat list of lines, four to a row. Flags live in the
 * table, where ToggleExportFlag changes them, while writing takes the file and destination texts
 * from the grid passed in and not from the table.
 */
#include "config/ExportTable.h"
#include "core/StationCore.h"

#include "config/SettingsFile.h"
#include "core/TextFile.h"

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("export.cfg");

QString Flag(const QString &value)
{
    return value == QStringLiteral("1") ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void ReadExportCfg(StationCore &station, ExportSettings &exports)
{
    const std::optional<QStringList> file = ReadSettingsFile(station, FileName);
    if (!file)
        return;
    const QStringList &lines = *file;
    for (int r = 0; r < ExportRows; ++r) {
        ExportRow &row = exports.ExportTable[r];
        row.ExportActive = LineAt(lines, 4 * r);
        row.ExportFile = LineAt(lines, 4 * r + 1);
        row.ExportTo = LineAt(lines, 4 * r + 2);
        row.ExportMultipart = LineAt(lines, 4 * r + 3);
    }
}

void WriteExportCfg(const StationCore &station, const ExportSettings &exports, const ExportGridTexts &grid)
{
    QStringList lines;
    lines.reserve(4 * ExportRows);
    for (int r = 0; r < ExportRows; ++r) {
        // Reading keeps a flag as it stands in the file; it is brought to "0" or "1" only here.
        lines.append(Flag(exports.ExportTable[r].ExportActive));
        lines.append(grid[r].file);
        lines.append(grid[r].destination);
        lines.append(Flag(exports.ExportTable[r].ExportMultipart));
    }
    WriteSettingsFile(station, FileName, lines);
}

void ToggleExportFlag(QString &flag)
{
    flag = flag == QStringLiteral("0") ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace zorvik
