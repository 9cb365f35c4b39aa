#include "config/MainSettings.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/OAuthTokenSource.h"
#include "config/SettingsFile.h"
#include "core/StationCore.h"
#include "core/TextFile.h"

#include <array>

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("zorvik.cfg");

// Lines 1 to 9 in file order; line 10 is the password.
template <typename Settings>
auto PlainSettings(Settings &s)
{
    // Gives pointers to the fields, so one list serves to assign them when reading and, on const
    // settings, to read them when saving. Moving an entry changes what each line of existing files
    // means.
    return std::array{&s.SmtpHost, &s.SmtpPort,     &s.PopHost,   &s.PopPort,  &s.UserId,
                      &s.UserName, &s.EmailAddress, &s.ExportDir, &s.MailInDir};
}

QString OpenPassword(StationCore &station, const QString &line)
{
    if (!station.secrets.isProtected(line))
        return line; // written in the clear; the next save protects it
    if (const auto password = station.secrets.unprotect(line))
        return *password;
    // The session goes on with an empty password; the log entry tells the sysop why.
    WriteLog(station, PasswordUnreadableText(station.AppDir));
    return {};
}

} // namespace

QString PasswordUnreadableText(const QString &stationDir)
{
    // An owner that cannot be found out comes back empty and is shown as "?".
    const QString owner = OwnerName(stationDir + QStringLiteral("/zorvik.cfg"));
    return QStringLiteral("WARNING: The password on line 10 of zorvik.cfg was protected for another user or machine "
                          "(zorvik.cfg belongs to user %1, this is user %2) and cannot be read. Store it again as the "
                          "user that runs the station: zorvik --station %3 --set-password (or enter it on the "
                          "Settings tab).")
        .arg(owner.isEmpty() ? QStringLiteral("?") : owner, ProcessUserName(), stationDir);
}

void ReadMainSettings(StationCore &station, MainSettings &main)
{
    main.MainSettingsRead = true;
    // Only a pointer is kept, so the store must live as long as these settings are used.
    main.Secrets = &station.secrets;
    const std::optional<QStringList> file = ReadSettingsFile(station, FileName);
    if (!file)
        return;
    const QStringList &lines = *file;
    int index = 0;
    for (QString *setting : PlainSettings(main))
        *setting = LineAt(lines, index++);
    main.Password = OpenPassword(station, LineAt(lines, index));
    station.view.settingsChanged(Page::Settings);
}

void SaveMainSettings(const StationCore &station, const MainSettings &main)
{
    QStringList lines;
    for (const QString *setting : PlainSettings(main))
        lines.append(*setting);
    // An empty password is written as an empty line, not as a protected empty text.
    lines.append(main.Password.isEmpty() ? QString() : station.secrets.protect(main.Password));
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
    // Settings that never went through ReadMainSettings have no store noted, so the shared
    // instance stands in. The protocol name is brought to the spelling oauth.cfg uses first.
    login.tokens = OAuthTokensFor(stationDir, OAuthServerName(protocol), limits,
                                  main.Secrets ? *main.Secrets : SodiumSecretStore::instance());
    return login;
}

} // namespace zorvik
