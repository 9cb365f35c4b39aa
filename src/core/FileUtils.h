#pragma once

#include <QChar>
#include <QString>

namespace zorvik {

class StationCore;

// True when the file exists as a regular file and opens for reading and
// writing. A directory, a read-only file (no write permission bit, also for
// root) and the empty name give false. Nothing is created or changed.
bool FileReadable(const QString &fileName);

// Sends a file (or, with force, a directory) to the desktop trash. Without
// force a file that is not FileReadable is left alone and false returned.
// Where the system has no trash the entry is deleted outright and that is logged.
bool RecycleFile(StationCore &station, bool force, const QString &name);

// Up to eight characters before the first blank or dot.
QString ShortBaseName(const QString &fileName);

// The drive-letter test. Raises "Not a valid drive ID" for a non-letter; this
// system has no drive letters, so a letter answers false.
bool DriveReady(QChar drive);

// True when the volume holding the path (or its nearest existing parent)
// reports its size. The empty path gives false.
bool VolumeReady(const QString &path);

bool IsDirectory(const QString &path);

// Cuts trailing characters outside "!".."z" (blanks, control characters,
// "{|}~" and everything above).
QString TrimTrailing(const QString &text);

// Runs a command line and waits for its end without a time limit; ".bat" files
// are run by /bin/sh. Logs "Failed to run program / batch-file" when the
// program cannot be started.
void RunProgram(StationCore &station, const QString &commandLine);

} // namespace zorvik
