#pragma once

#include <QDate>
#include <QString>

namespace zorvik {

class StationCore;
struct ExtraSettings;
struct RunningSession;

// Chooses and creates the session's directory AppDir/backup/MM-DD-NN (the
// first free NN from 01 to 98; 99 is then created or reused) and notes it as
// the session's BackupDir.
void OpenSessionBackupDir(StationCore &station, RunningSession &session);

// Copies a file into the session's BackupDir, or into its subdirectory, under the given
// name, replacing a file of that name. Does nothing while BackupDays is 0.
// False (with an ERROR line in the log) when the copy failed.
bool BackupFile(StationCore &station, const ExtraSettings &extra, const RunningSession &session, const QString &source,
                const QString &subdirectory, const QString &name);

// The same copy (durable, see DurableFile) for a source that is removed
// next: a failed backup is a local failure (logged, raised), and the caller
// keeps the source.
void BackupOrFail(StationCore &station, const ExtraSettings &extra, const RunningSession &session,
                  const QString &source, const QString &subdirectory, const QString &name);

// Deletes session directories outside the retention window of BackupDays
// (never into a trash: a trash would keep what retention frees). Entries not named MM-DD-NN and plain files are left
// alone. Works inside the backup folder, which stays the current directory until the next log entry.
void PruneBackups(StationCore &station, const ExtraSettings &extra);

// Whether a session directory of month MM, day DD is deleted today with K days kept.
bool BackupDirExpired(int mm, int dd, const QDate &today, int keepDays);

int MonthLength(int month, int year);

} // namespace zorvik
