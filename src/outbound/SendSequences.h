#pragma once

#include "config/MainSettings.h"
#include "outbound/OutboundSettings.h"
#include "platform/SmtpClient.h"

namespace zorvik {

class SendConnection;
class StationCore;
struct RunningSession;

// How a session connects to the SMTP server of these settings: the logon
// name for EHLO and the login, cacert.pem of the station directory as extra
// trusted certificates. A port that is not a number from 1 to 65535 is a
// settings failure.
SmtpSettings SmtpSettingsOf(const MainSettings &settings, const QString &stationDir);

// Mails the archive of every row that has one, to the row's address or group,
// over the session's connection (opened when the first message goes, left
// open for the next stage). What is delivered and what fails is noted in
// the session's record.
void SendSingle(StationCore &station, const OutboundSettings &settings, RunningSession &session,
                SendConnection &connection);
// Mails every part archive ExportFile_*.zip of every row, one message each.
void SendMultipart(StationCore &station, const OutboundSettings &settings, RunningSession &session,
                   SendConnection &connection);

// The same over a connection of their own, closed with QUIT at the end.
void SendSingle(StationCore &station, const OutboundSettings &settings, RunningSession &session);
void SendMultipart(StationCore &station, const OutboundSettings &settings, RunningSession &session);

} // namespace zorvik
