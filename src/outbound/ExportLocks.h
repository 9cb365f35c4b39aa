#pragma once

#include <QString>

namespace zorvik {

class Station;

// The lock file of a table row: ExportDir/ShortBaseName(ExportFile).lck.
QString LockFileOf(const Station &station, int row);

// true: creates (or empties) the lock file of every row with a short name.
// false: deletes every existing one outright.
void LockExports(Station &station, bool lock);

// Rows, 0 to 100, whose lock file exists; rows sharing a lock count each.
int CountLocks(const Station &station);

} // namespace zorvik
