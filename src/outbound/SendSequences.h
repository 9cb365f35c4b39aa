#pragma once

namespace zorvik {

class Station;

// Mails the archive of every row that has one, to the row's address or group.
void SendSingle(Station &station);
// Mails every part archive ExportFile_*.zip of every row, one message each.
void SendMultipart(Station &station);

} // namespace zorvik
