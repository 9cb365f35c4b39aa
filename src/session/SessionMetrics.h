#pragma once

#include "session/SessionHistory.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace zorvik {

// metrics.prom in the station directory, in the Prometheus text format for
// node_exporter's textfile collector. Written whole at every session end
// (temporary file, rename) with mode 0644, so a collector running as another
// user reads it and never sees half of it.
QString MetricsPath(const QString &stationDir);

// The samples of a metrics file by "name" or "name{labels}"; lines that do
// not read are skipped.
QMap<QString, double> ParseMetrics(const QByteArray &text);

// The station's metrics after one more session: the counters of the file
// so far plus this session, the gauges as they are now.
QByteArray MetricsText(const QMap<QString, double> &before, const SessionRecord &session, int archivesWaiting,
                       int heldMail);

// Reads metrics.prom, adds the session and writes it again. False when it
// could not be written.
bool UpdateMetrics(const QString &stationDir, const SessionRecord &session, int archivesWaiting, int heldMail);

} // namespace zorvik
