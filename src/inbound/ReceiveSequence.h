#pragma once

#include "config/MainSettings.h"
#include "platform/Pop3Client.h"

#include <QString>

namespace zorvik {

class Station;
struct RunningSession;

// How a session connects to the POP3 server of these settings: the logon
// name and password, cacert.pem of the station directory as extra trusted
// certificates. A port that is not a number from 1 to 65535 is a settings
// failure.
Pop3Settings Pop3SettingsOf(const MainSettings &settings, const QString &stationDir);

// Fetches the mailbox by the download mode: every kept message becomes
// mes/mesNNNNN.txt and a record in mes/totalmes.mes, its attachments go to
// atm, and it is deleted on the server once both files are closed. Mail
// from outside the partners is held; what is kept and what fails is noted
// in the session's record.
void ReceiveSequence(Station &station, RunningSession &session);

// The first mes + number (five digits at least) + ".txt" not present in mes.
// A run passes the number it got last: the numbers below it are taken, and
// nothing frees them while the run lasts, so the search goes on from there.
QString NextMessageFileName(const Station &station, int *from = nullptr);

// An attachment's name reduced to a plain file name (empty: no name).
QString PlainAttachmentName(const QString &name);

} // namespace zorvik
