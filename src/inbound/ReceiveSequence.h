#pragma once

#include <QString>

namespace zorvik {

class Station;

// Fetches the mailbox by the download mode: every kept message becomes
// mes/mesNNNNN.txt and a record in mes/totalmes.mes, its attachments go to
// atm, and it is deleted on the server once both files are closed.
void ReceiveSequence(Station &station);

// The first mes + number (five digits at least) + ".txt" not present in mes.
// A run passes the number it got last: the numbers below it are taken, and
// nothing frees them while the run lasts, so the search goes on from there.
QString NextMessageFileName(const Station &station, int *from = nullptr);

// An attachment's name reduced to a plain file name (empty: no name).
QString PlainAttachmentName(const QString &name);

} // namespace zorvik
