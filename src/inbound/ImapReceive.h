#pragma once

#include "config/MainSettings.h"
#include "inbound/InboundSettings.h"
#include "platform/ImapClient.h"

#include <QString>

namespace zorvik {

class StationCore;
struct ImportSettings;
struct RunningSession;

// How a session connects to the IMAP server: the server, port, logon name
// and password of zorvik.cfg's POP lines, cacert.pem of the station
// directory as extra trusted certificates.
ImapSettings ImapSettingsOf(const MainSettings &settings, const QString &stationDir);

// The folder import.cfg names, INBOX when it names none.
QString ImportFolderOf(const ImportSettings &import);

// Fetches the import folder by the download mode, as the POP3 receive does
// (every kept message in mes/ and totalmes.mes, its attachments in atm, mail
// from outside the partners held), with the seen-list keyed by the folder's
// UIDVALIDITY and each message's UID. What was taken leaves the folder once
// its files are durable: moved into the folder that keeps a copy, or marked
// \Deleted and expunged. A message the server still holds after an earlier
// session delivered it is only removed. The client comes from the station's
// connection factory.
void ImapReceiveSequence(StationCore &station, const InboundSettings &settings, RunningSession &session);

} // namespace zorvik
