#pragma once

#include "platform/LineTransport.h"

#include <QString>

namespace zorvik {

class SecretStore;
class StationCore;

// zorvik.cfg, held as typed.
struct MainSettings {
    QString SmtpHost, SmtpPort, PopHost, PopPort, UserId, UserName, EmailAddress;
    QString ExportDir, MailInDir, Password;
    // ReadMainSettings ran at least once: only then is a dial-up link hung up.
    bool MainSettingsRead = false;
    // The station's secret store (set by ReadMainSettings): it opens the
    // OAuth2 refresh token and client secret when a login needs them.
    SecretStore *Secrets = nullptr;
};

// zorvik.cfg: ten lines, values verbatim, the password (line 10) protected.
// Sets MainSettingsRead first; a missing file changes nothing else.
// The warning for a password protected for another user or machine: who owns
// zorvik.cfg, who runs now, and the command that stores it again.
QString PasswordUnreadableText(const QString &stationDir);

void ReadMainSettings(StationCore &station, MainSettings &main);
// Writes the station's ten main settings afresh.
void SaveMainSettings(const StationCore &station, const MainSettings &main);

// How a session reaches one of the servers of these settings (host and port
// given, protocol names it in errors): the user and password of the
// settings, cacert.pem of the station directory as extra trusted
// certificates, the time limits of the environment; where oauth.cfg signs
// this server in, the access tokens it names instead of the password. A port that is not a
// number from 1 to 65535 is a settings failure.
ServerLogin ServerLoginOf(const MainSettings &settings, const QString &host, const QString &port,
                          const QString &protocol, const QString &stationDir);

} // namespace zorvik
