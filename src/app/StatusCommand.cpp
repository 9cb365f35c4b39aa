#include "app/StatusCommand.h"

#include "app/ConsoleView.h"
#include "config/ExportTable.h"
#include "config/MainSettings.h"
#include "config/Station.h"
#include "session/StationStatus.h"

#include <cstdio>

namespace zorvik {

namespace {

// The status from the saved settings, on a station of its own so the
// running one keeps what it holds.
StationStatus SavedStationStatus(const QString &stationDir, Clock &clock, bool reportErrors)
{
    // The report needs no window: boxes go to standard error, nothing waits.
    ConsoleView view(false, QStringLiteral("zorvik: "));
    Station station(view, clock);
    station.AppDir = stationDir;
    try {
        ReadMainSettings(station);
        ReadExportCfg(station);
    } catch (const std::exception &error) {
        // What can be read is still shown.
        if (reportErrors)
            std::fprintf(stderr, "zorvik: %s\n", error.what());
    }
    return ReadStationStatus(station);
}

} // namespace

QString StationSummary(const Station &station)
{
    return SavedStationStatus(station.AppDir, station.clock, false).summary;
}

int RunStatusCommand(const QString &stationDir)
{
    const StationStatus status = SavedStationStatus(stationDir, SystemClock::instance(), true);
    QString text = QStringLiteral("Station %1: %2\n").arg(stationDir, status.summary);
    for (const QString &line : status.lines)
        text += line + QLatin1Char('\n');
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace zorvik
