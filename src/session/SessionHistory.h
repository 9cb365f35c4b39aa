#pragma once

#include "platform/Failure.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace zorvik {

class Station;

// How a session ended, as the history strip and --status show it.
enum class SessionResult { Done, Temporary, Failed };

// One ended session: when it ended, how, and its result in one line
// ("sent 3, received 5", "SMTP 127.0.0.1:25 refused"); when it started, its
// exit status and what it carried (-1 and 0 for a record of an older
// history, which kept none of them).
struct SessionRecord {
    QDateTime ended;
    SessionResult result = SessionResult::Done;
    QString text;
    QDateTime started;
    int status = -1;
    int sent = 0;
    int received = 0;
    int held = 0;
};

// The history keeps this many sessions, the newest last.
constexpr int SessionHistoryLength = 24;

// "history.log" in the station directory: one line per session,
// "yyyy-MM-ddTHH:mm:ss<TAB>done|temporary|failed<TAB>text", followed by
// "<TAB>start<TAB>status<TAB>sent<TAB>received<TAB>held" (a line without
// them still reads).
QString SessionHistoryPath(const QString &appDir);

// The result class of a failure of that kind.
SessionResult ResultOf(FailureKind kind);
// ... and of a session's exit status.
SessionResult ResultOfStatus(int exitStatus);
QString ResultName(SessionResult result);

// Appends the session and keeps the newest SessionHistoryLength; the file is
// replaced whole (temporary file, rename), so a reader never sees half of it.
// A history that cannot be written is not worth failing a session for: the
// caller gets false.
bool RecordSession(Station &station, SessionResult result, const QString &text);
// The same for a whole record; its `ended` is set to now when it has none.
bool RecordSession(Station &station, SessionRecord record);

// The recorded sessions, oldest first; lines that do not read are skipped,
// a missing file is an empty history.
QList<SessionRecord> ReadSessionHistory(const QString &appDir);

// "10:42 done" / "10:42 failed: SMTP 127.0.0.1:25 refused".
QString SummaryLine(const SessionRecord &record);

} // namespace zorvik
