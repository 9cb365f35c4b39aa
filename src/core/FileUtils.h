#pragma once

#include <QChar>
#include <QString>

namespace zorvik {

class StationCore;

// True when the file exists as a regular file and opens for reading and
// writing. A directory, a read-only file (no write permission bit, also for
// root) and the empty name give false. Nothing is created or changed.
bool FileReadable(const QString &fileName);

// The BBS's files by what ZORVIK needs of them: a lock or a mail.in only
// has to be there, an export file a single row sends has to be readable, one
// a multipart row cuts also writable. Each answers for this process's user.
bool RegularFileExists(const QString &fileName);
bool MayRead(const QString &fileName);
bool MayReadAndWrite(const QString &fileName);

// The user this process runs as, for texts that name a missing permission.
QString ProcessUserName();

// The user that owns the file or folder ("uid N" when it has no name), or ""
// when it cannot be looked at.
QString OwnerName(const QString &path);

// Deletes a file the station is done with (or, with force, a directory and
// all it holds). Traffic is deleted, never moved to a desktop trash: its
// copy, when one is due, is in the session's backup folder, and a trash
// would only grow. Without force anything but a regular file is left alone
// and false returned. Removing needs only the folder's write permission, so
// a file the BBS keeps read-only for ZORVIK goes too.
bool RecycleFile(StationCore &station, bool force, const QString &name);

// What the sysop deletes from the window goes to the desktop trash, where a
// slip can be undone. Where the system has no trash the entry is deleted
// outright and that is logged.
bool TrashFile(StationCore &station, const QString &name);

// A log of this size or more is rotated: kept as NAME.1 (replacing the one
// before), and the log starts anew.
constexpr qint64 LogRotateBytes = 5'000'000;

// Rotates the log at the path when it has reached LogRotateBytes. True when it
// did; a read-only log, or one that cannot be renamed, stays (the next entry
// tries again).
// Never throws: a log that cannot be looked at is simply left.
bool RotateLogIfFull(const QString &absolutePath);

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
