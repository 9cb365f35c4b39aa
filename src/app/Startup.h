#pragma once

#include "core/FileUtils.h"

#include <QString>

namespace zorvik {

class Station;

// Logs of this size or more are rotated at start-up (and zorvik.log also
// while the program runs).
constexpr qint64 OversizedLogBytes = LogRotateBytes;

// True when the directory accepts a new file.
bool DirectoryWritable(const QString &directory);

// Rotates zorvik.log or connect.log to NAME.1 when it has grown too big; the memo says so.
void RotateOversizedLog(Station &station, const QString &logName);

// Warns (in zorvik.log) when the process's user is not the one that owns the
// station directory: the files it writes would belong to the wrong user.
void WarnAboutOtherOwner(Station &station);

// atm, workdir1, workdir2, backup, mes and mpart under AppDir.
void CreateWorkingDirectories(Station &station);

// The start-up steps the window and the daemon share, in their order: AppDir
// from the current directory, oversized logs, the AutoDial, import, extra and
// report settings, the working directories, a clear password protected.
// False (after its message; the program then ends with exit status 1) when
// AppDir is not writable.
bool StartUpStation(Station &station);

// The tray flag file decides whether the window starts hidden: true when it does.
bool ReadTrayFlag(Station &station);

} // namespace zorvik
