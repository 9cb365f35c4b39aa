#pragma once

#include <QString>

namespace zorvik {

// The user's own station when none is named: $XDG_DATA_HOME/zorvik/station
// (~/.local/share/zorvik/station). The desktop entry starts there.
QString DefaultStationDir();

// Whether a directory holds a station already (its settings, logs or history).
bool IsStation(const QString &dir);

// Whether starting in the directory must ask before making it a station:
// the home folder, or a folder holding other files that is no station yet.
// An empty folder and a station are used as they are.
bool AskBeforeMakingStation(const QString &dir);

} // namespace zorvik
