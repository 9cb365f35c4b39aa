#include "config/MainSettings.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/OAuthTokenSource.h"
#include "config/SettingsFile.h"
#include "config/Station.h"
#include "core/TextFile.h"

#include <array>

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("zorvik.cfg");

// Lines 1 to 9 in file order; line 10 is the password.
std::array<QString *, 9> PlainSettings(Station &s)
{
    return {&s.SmtpHost, &s.SmtpPort,     &s.PopHost,   &s.PopPort,  &s.UserId,
            &s.UserName, &s.EmailAddress, &s.ExportDir, &s.MailInDir};
}

QString OpenPassword(Station &station, const QString &line)
{
    if (!station.secrets.isProtected(line))
        return line; // written in the clear; the next save protects it
    if (const auto password = station.secrets.unprotect(line))
        return *password;
    WriteLog(station, PasswordUnreadableText(station.AppDir));
    return {};
}

} // namespace

QString PasswordUnreadableText(const QString &stationDir)
{
    const QString owner = OwnerName(stationDir + QStringLiteral("/zorvik.cfg"));
    return QStringLiteral("WARNING: The password on line 10 of zorvik.cfg was protected for another user or machine "
                          "(zorvik.cfg belongs to user %1, this is user %2) and cannot be read. Store it again as the "
                          "user that runs the station: zorvik --station %3 --set-password (or enter it on the "
                          "Settings tab).")
        .arg(owner.isEmpty() ? QStringLiteral("?") : owner, ProcessUserName(), stationDir);
}

void ReadMainSettings(Station &station)
{
    station.MainSettingsRead = true;
    station.Secrets = &station.secrets;
    const std::optional<QStringList> file = ReadSettingsFile(station, FileName);
    if (!file)
        return;
    const QStringList &lines = *file;
    int index = 0;
    for (QString *setting : PlainSettings(station))
        *setting = LineAt(lines, index++);
    station.Password = OpenPassword(station, LineAt(lines, index));
    station.view.settingsChanged(Page::Settings);
}

void SaveMainSettings(Station &station)
{
    QStringList lines;
    for (const QString *setting : PlainSettings(station))
        lines.append(*setting);
    lines.append(station.Password.isEmpty() ? QString() : station.secrets.protect(station.Password));
    WriteSettingsFile(station, FileName, lines);
}

ServerLogin ServerLoginOf(const MainSettings &main, const QString &host, const QString &port, const QString &protocol,
                          const QString &stationDir)
{
    ServerLogin login;
    login.host = host;
    login.port = ParsePort(port, protocol);
    login.user = main.UserId;
    login.password = main.Password;
    login.caFile = stationDir + QStringLiteral("/cacert.pem");
    const TimeLimits limits = TimeLimitsFromEnvironment();
    login.timeoutMs = limits.answerMs;
    login.deadlines = limits.deadlines;
    login.tokens = OAuthTokensFor(stationDir, OAuthServerName(protocol), limits,
                                  main.Secrets ? *main.Secrets : SodiumSecretStore::instance());
    return login;
}

} // namespace zorvik
