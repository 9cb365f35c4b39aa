#include "config/ReportSettings.h"

#include "config/SettingsFile.h"
#include "config/Station.h"
#include "core/TextFile.h"

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("report.cfg");

} // namespace

void ReadReportSettings(Station &station)
{
    const std::optional<QStringList> file = ReadSettingsFile(station, FileName);
    if (!file)
        return;
    const QStringList &lines = *file;
    station.SysopName = LineAt(lines, 0);
    station.SysopCall = LineAt(lines, 1);
    station.BbsCall = LineAt(lines, 2);
    for (int i = 0; i < ReportOptionCount; ++i)
        station.ReportOptions[i] = LineAt(lines, 3 + i) == QStringLiteral("1");
    station.view.settingsChanged(Page::Report);
}

void SaveReportSettings(Station &station)
{
    QStringList lines{station.SysopName, station.SysopCall, station.BbsCall};
    for (bool option : station.ReportOptions)
        lines.append(option ? QStringLiteral("1") : QStringLiteral("0"));
    WriteSettingsFile(station, FileName, lines);
}

} // namespace zorvik
