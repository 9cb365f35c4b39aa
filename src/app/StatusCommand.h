#pragma once

#include <QString>

namespace zorvik {

// zorvik --status: what waits in the station directory, printed to standard
// output. No display, no session, nothing changed; exit status 0.
int RunStatusCommand(const QString &stationDir);

class Station;

// The one-line summary the Status tab shows: "3 archives waiting, last
// session 10:42 failed: 550 ...", from the station's saved files.
QString StationSummary(const Station &station);

} // namespace zorvik
