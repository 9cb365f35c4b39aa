#pragma once

#include <QString>

namespace zorvik {

class Station;

// Opens a file of the station directory in the desktop's application for it;
// with createIfMissing an empty file is made first so an editor can open it.
// False when no application could be started for it.
bool OpenStationFile(Station &station, const QString &name, bool createIfMissing = false);

// The manual's copy in the program's own data folder (not the station
// directory): written from the copy inside the program when it is missing or
// out of date. Returns its path, or an empty text when it cannot be written.
QString InstallManual();
QString ManualPath();

// Flips the tray flag file; returns the caption and log text of the new state.
QString ToggleTrayFlag(Station &station);

constexpr const char *TrayCaption = "Running Zorvik as Tray Icon on startup.";
constexpr const char *NormalCaption = "Running Zorvik normal on startup.";

// A caption with its mnemonic mark: the Z of "Zorvik" (Alt+Z).
QString WithMnemonic(const QString &caption);

} // namespace zorvik
