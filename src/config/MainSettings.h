#pragma once

#include <QString>

namespace zorvik {

class Station;

// zorvik.cfg, held as typed.
struct MainSettings {
    QString SmtpHost, SmtpPort, PopHost, PopPort, UserId, UserName, EmailAddress;
    QString ExportDir, MailInDir, Password;
    // ReadMainSettings ran at least once: only then is a dial-up link hung up.
    bool MainSettingsRead = false;
};

// zorvik.cfg: ten lines, values verbatim, the password (line 10) protected.
// Sets MainSettingsRead first; a missing file changes nothing else.
void ReadMainSettings(Station &station);
// Writes the station's ten main settings afresh.
void SaveMainSettings(Station &station);

} // namespace zorvik
