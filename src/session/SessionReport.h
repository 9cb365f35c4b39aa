#pragma once

#include "session/SessionHistory.h"

#include <QString>

namespace zorvik {

class Station;

// The word an exit status stands for in the outcome line and the metrics:
// "done", "temporary", "refused" or "failed" (settings problems included).
QString OutcomeName(int exitStatus);

// The syslog priority monitoring reads an outcome at: 3 (err) for a session
// that failed, 4 (warning) for a temporary failure or a refusal, 6 (info)
// for one that is done.
int OutcomePriority(int exitStatus);

// "session ended: temporary failure (75): SMTP smtp.example.org:587
// connection refused; 2 archives waiting".
QString OutcomeLine(int exitStatus, const QString &text, int archivesWaiting);

// How a session ended, told everywhere the sysop looks: the history line,
// metrics.prom and the outcome line (through the view: standard error for a
// one-shot run, the journal for the daemon). `record.ended` is set to now
// when it has none. Never raises: what cannot be written is left out.
void ReportSessionEnd(Station &station, SessionRecord record);

} // namespace zorvik
