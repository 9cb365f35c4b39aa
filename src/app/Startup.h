#pragma once

#include <QString>

namespace zorvik {

class Station;

// Logs of this size or more are deleted at start-up.
constexpr qint64 OversizedLogBytes = 5'000'000;

// True when the directory accepts a new file.
bool DirectoryWritable(const QString &directory);

// Deletes zorvik.log or connect.log when it has grown too big; the memo says so.
void DeleteOversizedLog(Station &station, const QString &logName);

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
