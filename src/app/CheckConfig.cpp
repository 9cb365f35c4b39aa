#include "app/CheckConfig.h"

#include "app/DaemonView.h"
#include "config/SettingsCheck.h"
#include "config/Station.h"

#include <QDir>

#include <cstdio>

namespace zorvik {

int RunCheckConfig(const QString &stationDir)
{
    DaemonView view;
    Station station(view);
    station.AppDir = stationDir;
    const QList<Failure> problems = SettingsProblems(station);
    for (const Failure &problem : problems)
        std::printf("%s\n", problem.text().toLocal8Bit().constData());
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "zorvik: %lld settings problem(s) in %s\n", static_cast<long long>(problems.size()),
                     QDir::toNativeSeparators(stationDir).toLocal8Bit().constData());
        return ExitSettings;
    }
    std::printf("zorvik: every settings file in %s can be used\n",
                QDir::toNativeSeparators(stationDir).toLocal8Bit().constData());
    return ExitDone;
}

} // namespace zorvik
