/*
 * Turns a session's exit status and text into what the sysop reads and hands the finished record
 * to the history, the metrics and the view. The status is mapped to a word, a priority and a full
 * line, and a status without a case of its own counts as failed in each. ReportSessionEnd settles
 * the end time and the counts first, so that the receivers work from the same figures.
 */
#include "session/SessionReport.h"

#include "config/Station.h"
#include "inbound/SenderCheck.h"
#include "platform/Failure.h"
#include "session/SessionMetrics.h"
#include "session/StationStatus.h"

#include <QRegularExpression>

#include <functional>

namespace zorvik {

QString OutcomeName(int exitStatus)
{
    switch (exitStatus) {
    case ExitDone: return QStringLiteral("done");
    case ExitTemporary: return QStringLiteral("temporary");
    case ExitRefused: return QStringLiteral("refused");
    default: return QStringLiteral("failed");
    }
}

int OutcomePriority(int exitStatus)
{
    switch (exitStatus) {
    case ExitDone: return 6;
    case ExitTemporary:
    case ExitRefused: return 4;
    default: return 3;
    }
}

QString OutcomeLine(int exitStatus, const QString &text, int archivesWaiting)
{
    QString what;
    switch (exitStatus) {
    case ExitDone: what = QStringLiteral("done"); break;
    case ExitTemporary: what = QStringLiteral("temporary failure"); break;
    case ExitRefused: what = QStringLiteral("refused"); break;
    case ExitSettings: what = QStringLiteral("settings problem"); break;
    default: what = QStringLiteral("failed"); break;
    }
    // The history's own tail says what waited; here it is said once, at the end.
    static const QRegularExpression tail(QStringLiteral(" - \\d+ archives? waiting$"));
    // With two archives waiting, "sent 0 - 2 archives waiting" is cut to "sent 0" and the line
    // ends in "sent 0; 2 archives waiting". The pattern is tied to the end of the text, so the
    // same words further forward stay.
    QString reason = text;
    reason.remove(tail);
    QString line = QStringLiteral("session ended: %1 (%2)").arg(what).arg(exitStatus);
    if (!reason.isEmpty())
        line += QStringLiteral(": ") + reason;
    if (archivesWaiting > 0)
        line += archivesWaiting == 1 ? QStringLiteral("; 1 archive waiting")
                                     : QStringLiteral("; %1 archives waiting").arg(archivesWaiting);
    return line;
}

void ReportSessionEnd(Station &s, SessionRecord record)
{
    if (!record.ended.isValid())
        record.ended = s.clock.now();
    int waiting = 0;
    int held = 0;
    try {
        // If this raises, both counts stay 0; if just the held list fails, the archive count is
        // kept.
        waiting = ReadStationStatus(s).archivesWaiting;
        held = int(HeldMailList(s.AppDir).size());
    } catch (const std::exception &) {
        // What cannot be looked at is not counted.
    }
    // The session is over whatever its report does: each part on its own.
    const auto part = [](const std::function<void()> &what) {
        try {
            what();
        } catch (const std::exception &) {
        }
    };
    part([&] { RecordSession(s, record); });
    part([&] { UpdateMetrics(s.AppDir, record, waiting, held); });
    part([&] { s.view.sessionOutcome(OutcomeLine(record.status, record.text, waiting), record.status); });
}

} // namespace zorvik
