#include "app/CheckConfig.h"

#include "app/ConsoleView.h"
#include "config/ImportChoice.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/SettingsCheck.h"
#include "config/Station.h"
#include "core/TextFile.h"
#include "session/ConnectionCheck.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace zorvik {

namespace {

QByteArray Native(const QString &path)
{
    return QDir::toNativeSeparators(path).toLocal8Bit();
}

// A password protected for another user or machine cannot be tried; reading
// the settings would only log that, and the check changes no file.
bool PasswordReadable(const Station &station)
{
    const QString path = station.inAppDir(QStringLiteral("zorvik.cfg"));
    if (!QFileInfo::exists(path))
        return true;
    const QString line = LineAt(ReadTextLines(path), 9);
    return !station.secrets.isProtected(line) || station.secrets.unprotect(line).has_value();
}

int CheckServers(Station &station)
{
    if (!PasswordReadable(station)) {
        std::printf("zorvik.cfg:10: the password was protected for another user or machine and cannot be "
                    "read; store it again with --set-password\n");
        return ExitSettings;
    }
    ReadMainSettings(station, station);
    // The receive server is checked by the protocol the station receives
    // with; the settings check has passed import.cfg already.
    ReadImportSettings(station, station, false);
    ConnectionCheckSettings settings;
    settings.main = station;
    settings.stationDir = station.AppDir;
    settings.receives = StationReceives(station, station);
    settings.receiveProtocol = station.ImportProtocol;
    settings.folder = station.ImportFolder;
    const QList<ServerCheck> checks = CheckConnections(settings);
    for (const ServerCheck &check : checks)
        std::printf("%s\n", check.text().toLocal8Bit().constData());
    std::fflush(stdout);
    const int status = ConnectionCheckStatus(checks);
    if (status != ExitDone)
        std::fprintf(stderr, "zorvik: the mail servers of %s cannot be used as they are set\n",
                     Native(station.AppDir).constData());
    return status;
}

} // namespace

int RunCheckConfig(const QString &stationDir, bool connect)
{
    ConsoleView view(true);
    Station station(view);
    station.AppDir = stationDir;
    const StationCheck check = CheckStation(station, station);
    const QList<Failure> problems = check.settings();
    for (const Failure &problem : problems)
        std::printf("%s\n", problem.text().toLocal8Bit().constData());
    if (!check.environment.isEmpty()) {
        // What the machine lacks is no settings fault: a late mount or a
        // permission the sysop gives fixes it without an edit.
        std::printf("Not ready (the settings can stay as they are; sessions fail with 1 until this is fixed):\n");
        for (const Failure &problem : check.environment)
            std::printf("  %s\n", problem.text().toLocal8Bit().constData());
    }
    std::fflush(stdout);
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "zorvik: %lld settings problem(s) in %s\n", static_cast<long long>(problems.size()),
                     Native(stationDir).constData());
        // A folder that was never made a station reads as empty lines: say where its settings come from.
        if (!QFileInfo::exists(station.inAppDir(QStringLiteral("zorvik.cfg"))))
            std::fprintf(stderr,
                         "zorvik: there is no zorvik.cfg in %s: a new station's settings are written by "
                         "zorvik --new-station or on the window's Settings tab\n",
                         Native(stationDir).constData());
        return ExitSettings;
    }
    if (!check.environment.isEmpty()) {
        std::fprintf(stderr, "zorvik: the settings in %s can be used, but %lld thing(s) are not ready\n",
                     Native(stationDir).constData(), static_cast<long long>(check.environment.size()));
        return ExitFailed;
    }
    // No fault, but a station that fetches nothing should not look ready to receive.
    if (const QString import = ImportNotChosen(station); !import.isEmpty())
        std::printf("%s\n", import.toLocal8Bit().constData());
    std::printf("zorvik: every settings file in %s can be used\n", Native(stationDir).constData());
    std::fflush(stdout);
    return connect ? CheckServers(station) : ExitDone;
}

} // namespace zorvik
