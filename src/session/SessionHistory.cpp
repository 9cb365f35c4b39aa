/*
 * Keeps a short history of ended sessions in a tab-separated text file and turns its records into
 * display lines. Recording a session reads the whole file back, appends the new record, drops the
 * oldest beyond the limit and writes everything again. LineOf and ReadSessionHistory must
 * therefore agree on the order and number of fields, since each old record passes through both
 * whenever a session is recorded.
 */
#include "session/SessionHistory.h"

#include "config/Station.h"

#include <QFile>
#include <QSaveFile>

namespace zorvik {

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Compares with the names ResultName writes, so both directions share one spelling. An unknown
// name gives false and leaves the result untouched.
bool ParseResult(const QString &name, SessionResult *result)
{
    for (SessionResult r : {SessionResult::Done, SessionResult::Temporary, SessionResult::Failed})
        if (name == ResultName(r)) {
            *result = r;
            return true;
        }
    return false;
}

QByteArray LineOf(const SessionRecord &record)
{
    // One line per session: line breaks and tabs of a server reply become blanks.
    QString text = record.text;
    // A tab left in the text would add a field, and the reader drops lines whose field count is
    // not 3 or 8.
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString line = record.ended.toString(TimeFormat) + QLatin1Char('\t') + ResultName(record.result) +
                   QLatin1Char('\t') + text.simplified();
    // A record read from a three-field line is written back with all eight: an empty start, status
    // -1 and three zeros.
    line += QStringLiteral("\t%1\t%2\t%3\t%4\t%5")
                .arg(record.started.isValid() ? record.started.toString(TimeFormat) : QString())
                .arg(record.status)
                .arg(record.sent)
                .arg(record.received)
                .arg(record.held);
    return line.toLatin1() + "\r\n";
}

} // namespace

QString SessionHistoryPath(const QString &appDir)
{
    return appDir + QStringLiteral("/history.log");
}

SessionResult ResultOf(FailureKind kind)
{
    return kind == FailureKind::Temporary ? SessionResult::Temporary : SessionResult::Failed;
}

SessionResult ResultOfStatus(int exitStatus)
{
    if (exitStatus == ExitDone)
        return SessionResult::Done;
    // A refused session counts as temporary here, while its own exit status stays in the record.
    return exitStatus == ExitTemporary || exitStatus == ExitRefused ? SessionResult::Temporary : SessionResult::Failed;
}

QString ResultName(SessionResult result)
{
    switch (result) {
    case SessionResult::Done: return QStringLiteral("done");
    case SessionResult::Temporary: return QStringLiteral("temporary");
    case SessionResult::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

QList<SessionRecord> ReadSessionHistory(const QString &appDir)
{
    QList<SessionRecord> records;
    QFile file(SessionHistoryPath(appDir));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QStringList fields = QString::fromLatin1(line).split(QLatin1Char('\t'));
        // This also skips the empty piece after the last line break, which splits into a single
        // field.
        if (fields.size() != 3 && fields.size() != 8)
            continue;
        SessionRecord record;
        record.ended = QDateTime::fromString(fields.at(0), TimeFormat);
        if (!record.ended.isValid() || !ParseResult(fields.at(1), &record.result))
            continue;
        record.text = fields.at(2);
        if (fields.size() == 8) {
            // An empty start gives an invalid time, which LineOf writes as empty again; a number
            // that does not read becomes 0.
            record.started = QDateTime::fromString(fields.at(3), TimeFormat);
            record.status = fields.at(4).toInt();
            record.sent = fields.at(5).toInt();
            record.received = fields.at(6).toInt();
            record.held = fields.at(7).toInt();
        }
        records.append(record);
    }
    // Cuts from the front, because the oldest records come first.
    if (records.size() > SessionHistoryLength)
        records = records.mid(records.size() - SessionHistoryLength);
    return records;
}

bool RecordSession(Station &station, SessionResult result, const QString &text)
{
    SessionRecord record;
    record.ended = station.clock.now();
    record.result = result;
    record.text = text;
    return RecordSession(station, record);
}

bool RecordSession(Station &station, SessionRecord record)
{
    // Without a valid end time the line would be written but skipped at the next reading.
    if (!record.ended.isValid())
        record.ended = station.clock.now();
    QList<SessionRecord> records = ReadSessionHistory(station.AppDir);
    records.append(record);
    // With 24 records in the file the new one makes 25, so mid(1) drops the oldest.
    if (records.size() > SessionHistoryLength)
        records = records.mid(records.size() - SessionHistoryLength);
    QSaveFile file(SessionHistoryPath(station.AppDir));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const SessionRecord &each : records)
        file.write(LineOf(each));
    // A failed write makes commit() return false, and the previous history stays in place.
    return file.commit();
}

QString SummaryLine(const SessionRecord &record)
{
    const QString time = record.ended.toString(QStringLiteral("HH:mm"));
    if (record.result == SessionResult::Done)
        return time + QLatin1Char(' ') + (record.text.isEmpty() ? ResultName(record.result) : record.text);
    return time + QLatin1Char(' ') + ResultName(record.result) + QStringLiteral(": ") + record.text;
}

} // namespace zorvik
