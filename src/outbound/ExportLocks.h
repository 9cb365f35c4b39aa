#pragma once

#include <QString>

namespace zorvik {

class Station;

// The lock file of a table row: ExportDir/ShortBaseName(ExportFile).lck in
// lower case, the name the BBS itself uses beside its lower-cased export file.
QString LockFileOf(const Station &station, int row);

// true: creates the lock file of every row with a short name, holding the
// one line that names this process (an existing one is overwritten).
// false: deletes every existing one outright (in whatever letter case).
void LockExports(Station &station, bool lock);

// Rows, 0 to 100, whose lock file exists in any letter case; rows sharing a
// lock count each.
int CountLocks(Station &station);

// Removes the rows' locks that a ZORVIK process of this host and boot left
// when it died (each with a log line); the BBS's locks stay. Returns how many.
int RemoveDeadOwnExportLocks(Station &station);

} // namespace zorvik
