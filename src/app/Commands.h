#pragma once

#include <QString>

namespace zorvik {

class Station;

// Opens a file of the station directory in the desktop's application for it;
// with createIfMissing an empty file is made first so an editor can open it.
void OpenStationFile(Station &station, const QString &name, bool createIfMissing = false);

// Writes the manual into AppDir/doc when it is not there, so Help always opens something.
void InstallManual(Station &station);
QString ManualPath(const Station &station);

// Flips the tray flag file; returns the caption and log text of the new state.
QString ToggleTrayFlag(Station &station);

constexpr const char *TrayCaption = "Running Zorvik as Tray Icon on startup.";
constexpr const char *NormalCaption = "Running Zorvik normal on startup.";

} // namespace zorvik
