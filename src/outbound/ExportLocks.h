#pragma once

#include <QString>

namespace zorvik {

class StationCore;
struct ExportSettings;
struct MainSettings;

// The lock file of a table row: ExportDir/ShortBaseName(ExportFile).lck in
// lower case, the name the BBS itself uses beside its lower-cased export file.
QString LockFileOf(const MainSettings &main, const ExportSettings &exports, int row);

// true: creates the lock file of every row with a short name, holding the
// one line that names this process; where the BBS holds one, waits a few
// seconds for it and then fails temporarily (its lock stays untouched).
// false: deletes the locks this process holds (in whatever letter case).
void LockExports(StationCore &station, const MainSettings &main, const ExportSettings &exports, bool lock);

// Deletes every existing lock of the rows outright, the BBS's too.
void RemoveExportLocks(StationCore &station, const MainSettings &main, const ExportSettings &exports);

// Rows, 0 to 100, whose lock file exists in any letter case; rows sharing a
// lock count each.
int CountLocks(StationCore &station, const MainSettings &main, const ExportSettings &exports);

// Removes the rows' locks that a ZORVIK process of this host and boot left
// when it died (each with a log line); the BBS's locks stay. Returns how many.
int RemoveDeadOwnExportLocks(StationCore &station, const MainSettings &main, const ExportSettings &exports);

} // namespace zorvik
