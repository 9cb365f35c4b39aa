#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace zorvik {

class Station;

// What a running daemon tells --status: when its next session is due. The
// daemon keeps it in "daemon.next" of the station directory (one line, ISO
// 8601, or "none" for a daemon with no plan) and replaces it whole.
QString DaemonNextPath(const QString &stationDir);
void WriteDaemonNext(const QString &stationDir, const std::optional<QDateTime> &next);

// The daemon that holds the station now, read without disturbing it: its
// PID from zorvik.pid while the lock is held by a process in daemon mode.
struct RunningDaemon {
    qint64 pid = 0;
    std::optional<QDateTime> nextSession;
};
std::optional<RunningDaemon> FindRunningDaemon(const QString &stationDir);

// The next of the checked AutoDIAL time slots after now, whatever the plan.
std::optional<QDateTime> NextSlotTime(const Station &station, const QDateTime &now);

// When the daemon's plan starts the next session, from the scheduler's
// state: an interval's countdown, or the next fixed time of day. Nothing for
// a plan that starts none.
std::optional<QDateTime> NextPlannedSession(const Station &station, int intervalTicks, const QDateTime &now);

// The reason a daemon would start no session by itself, or "" when its plan
// starts some.
QString NothingToDoReason(const Station &station);

} // namespace zorvik
