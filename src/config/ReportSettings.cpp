/*
 * Loads and saves report.cfg as plain lines whose position gives their meaning, so reading and
 * saving must keep the same order.
 */
#include "config/ReportSettings.h"

#include "config/SettingsFile.h"
#include "config/Station.h"
#include "core/TextFile.h"

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("report.cfg");

} // namespace

void ReadReportSettings(StationCore &station, ReportSettings &report)
{
    const std::optional<QStringList> file = ReadSettingsFile(station, FileName);
    if (!file)
        return;
    const QStringList &lines = *file;
    report.SysopName = LineAt(lines, 0);
    report.SysopCall = LineAt(lines, 1);
    report.BbsCall = LineAt(lines, 2);
    for (int i = 0; i < ReportOptionCount; ++i)
        report.ReportOptions[i] = LineAt(lines, 3 + i) == QStringLiteral("1");
    // Reached only when a file was read, after all fields are set.
    station.view.settingsChanged(Page::Report);
}

void SaveReportSettings(StationCore &station, const ReportSettings &report)
{
    QStringList lines{report.SysopName, report.SysopCall, report.BbsCall};
    for (bool option : report.ReportOptions)
        lines.append(option ? QStringLiteral("1") : QStringLiteral("0"));
    WriteSettingsFile(station, FileName, lines);
}

} // namespace zorvik
