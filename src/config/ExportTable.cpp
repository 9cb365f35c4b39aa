#include "config/ExportTable.h"
#include "config/Station.h"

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

void ReadExportCfg(Station &station)
{
    const std::optional<QStringList> file = ReadSettingsFile(station, FileName);
    if (!file)
        return;
    const QStringList &lines = *file;
    for (int r = 0; r < ExportRows; ++r) {
        ExportRow &row = station.ExportTable[r];
        row.ExportActive = LineAt(lines, 4 * r);
        row.ExportFile = LineAt(lines, 4 * r + 1);
        row.ExportTo = LineAt(lines, 4 * r + 2);
        row.ExportMultipart = LineAt(lines, 4 * r + 3);
    }
}

void WriteExportCfg(Station &station, const ExportGridTexts &grid)
{
    QStringList lines;
    lines.reserve(4 * ExportRows);
    for (int r = 0; r < ExportRows; ++r) {
        lines.append(Flag(station.ExportTable[r].ExportActive));
        lines.append(grid[r].file);
        lines.append(grid[r].destination);
        lines.append(Flag(station.ExportTable[r].ExportMultipart));
    }
    WriteSettingsFile(station, FileName, lines);
}

void ToggleExportFlag(QString &flag)
{
    flag = flag == QStringLiteral("0") ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace zorvik
