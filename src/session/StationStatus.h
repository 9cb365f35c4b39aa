#pragma once

#include <QString>
#include <QStringList>

namespace zorvik {

class Station;

// What waits in a station, read from its files without changing any: per
// export row the export file waiting and the archives and parts queued with
// their age and the server's last reply, a MAIL.IN waiting for the BBS, the
// locks present (ZORVIK's own or the BBS's) and how the last session ended.
struct StationStatus {
    QStringList lines;  // the report of zorvik --status
    QString summary;    // one line: "3 archives waiting, last session 10:42 failed: 550 ..."
    int archivesWaiting = 0;
};

// The station's settings (zorvik.cfg, export.cfg) must have been read. Only
// a name found in several letter cases is logged, as everywhere.
StationStatus ReadStationStatus(Station &station);

} // namespace zorvik
