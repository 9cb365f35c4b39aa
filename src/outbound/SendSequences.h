#pragma once

namespace zorvik {

class SendConnection;
class Station;

// Mails the archive of every row that has one, to the row's address or group,
// over the session's connection (opened when the first message goes, left
// open for the next stage).
void SendSingle(Station &station, SendConnection &connection);
// Mails every part archive ExportFile_*.zip of every row, one message each.
void SendMultipart(Station &station, SendConnection &connection);

// The same over a connection of their own, closed with QUIT at the end.
void SendSingle(Station &station);
void SendMultipart(Station &station);

} // namespace zorvik
