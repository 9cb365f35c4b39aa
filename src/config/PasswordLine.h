#pragma once

#include <QByteArray>
#include <QString>

namespace zorvik {

class StationCore;

// The file's bytes with the line at the zero-based index replaced; lines end
// at CR LF, LF or a lone CR, as the settings reader reads them, and every
// other byte stays. A file with fewer lines gets empty CR LF lines up to it.
QByteArray ReplaceLine(const QByteArray &file, int index, const QByteArray &line);

// Writes the password in its protected form as line 10 of zorvik.cfg and
// changes nothing else in the file (written to a temporary file, synced and
// renamed over it). Raises a ZorvikError when the file cannot be written.
void WriteProtectedPassword(StationCore &station, const QString &password);

// A password in the clear on line 10 is replaced by its protected form, with
// one log line. True when it was.
bool ProtectClearPassword(StationCore &station);

} // namespace zorvik
