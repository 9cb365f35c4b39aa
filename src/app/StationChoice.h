#pragma once

#include "app/CommandLine.h" // DefaultStationDir

#include <QString>

namespace zorvik {

// Whether a directory holds a station already (its settings, logs or history).
bool IsStation(const QString &dir);

// Whether starting in the directory must ask before making it a station:
// the home folder, or a folder holding other files that is no station yet.
// An empty folder and a station are used as they are.
bool AskBeforeMakingStation(const QString &dir);

} // namespace zorvik
