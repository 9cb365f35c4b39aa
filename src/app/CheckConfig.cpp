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
    QList<Failure> problems = SettingsProblems(station);
    // zorvik.cfg's BBS directories (lines 8 and 9) beside its other lines.
    qsizetype at = 0;
    while (at < problems.size() && problems.at(at).file() == QStringLiteral("zorvik.cfg"))
        ++at;
    for (const Failure &problem : BbsDirectoryProblems(station))
        problems.insert(at++, problem);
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
