#pragma once

#include "session/SessionHistory.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zorvik {

class Station;

// What waits in a station, read from its files without changing any: per
// export row the export file waiting and the archives and parts queued with
// their age and the server's last reply, a MAIL.IN waiting for the BBS, the
// locks present (ZORVIK's own or the BBS's) and how the last session ended.
struct QueuedStatus {
    QString name;
    qint64 ageSeconds = 0;
    QString lastReply;
    // The server refused it for good (a 5xx reply): the sysop must act.
    bool refused = false;
};

struct RowStatus {
    int row = 0; // 1 to 100
    QString file;
    QString destination;
    qint64 bytesWaiting = 0;
    QList<QueuedStatus> archives;
};

struct HeldStatus {
    QString id; // the name in held/ without ".eml": "held00001"
    QString from;
    QString subject;
    QString reason;
    QString since;
};

struct LockStatus {
    QString path;
    bool zorvik = false; // ZORVIK's own, else the BBS's
};

struct StationStatus {
    QStringList lines; // the report of zorvik --status
    QString summary;   // one line: "3 archives waiting, last session 10:42 failed: 550 ..."
    int archivesWaiting = 0;
    // The same facts one by one, for --status --json.
    QList<RowStatus> rows;
    QList<HeldStatus> held;
    QList<LockStatus> locks;
    QList<SessionRecord> history;
    bool mailInWaiting = false;
};

// The held list's entries (held/held.lst: "time | from | subject | reason | file").
QList<HeldStatus> ReadHeldStatus(const QString &stationDir);

// The station's settings (zorvik.cfg, export.cfg) must have been read. Only
// a name found in several letter cases is logged, as everywhere.
StationStatus ReadStationStatus(Station &station);

} // namespace zorvik
