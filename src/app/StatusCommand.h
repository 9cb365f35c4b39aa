#pragma once

#include <QString>

namespace zorvik {

class Station;

// zorvik --status [--json]: what waits in the station directory, printed to
// standard output as text or as one JSON object. No display, no session,
// nothing changed. Exit status 0 when nothing needs the sysop and the last
// session did not fail (traffic waiting for the next session is normal), 75
// when the last session ended with a temporary failure, 1 when something
// needs the sysop: an archive refused for good, held mail not yet released
// or dropped, an export row that cannot run, a last session that failed.
int RunStatusCommand(const QString &stationDir, bool json = false);

// The one-line summary the Status tab shows: "3 archives waiting, last
// session 10:42 failed: 550 ...", from the station's saved files.
QString StationSummary(const Station &station);

} // namespace zorvik
