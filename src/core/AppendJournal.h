#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

namespace zorvik {

class StationCore;

// Appends to a file that grows in place (MAIL.IN in the station directory)
// and then removes the files whose content the append carried, all or
// nothing across a kill: first a durable record names the file, its size
// before and the sources; then the append, flushed to disk; then the record
// says "appended"; then the sources go and the record with them.
// A failure while appending (a full disk) cuts the file back and keeps every
// source, then raises the failure again.
void AppendAndConsume(StationCore &station, const QString &target, const QString &journal,
                      const std::function<void(QFile &)> &fill, const QStringList &sources, bool logRemovals = true);

// The same where the fill decides which sources it carried and returns them.
void AppendAndConsume(StationCore &station, const QString &target, const QString &journal,
                      const std::function<QStringList(QFile &)> &fill, bool logRemovals = true);

// What a killed session's record asks for: an unfinished append is cut off
// (the sources are still there), a finished one has its remaining sources
// removed. One log line; false when there was no record.
bool FinishAppend(StationCore &station, const QString &journal);

} // namespace zorvik
