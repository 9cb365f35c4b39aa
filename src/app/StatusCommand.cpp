/*
 * Reports what a station's saved files say, as text, as JSON or as a one-line summary.
 * ReadSavedStatus loads the files into a temporary Station and gathers everything in one
 * SavedStatus, which the output functions and ExitStatusOf then only read. The printed report and
 * the exit status therefore describe the same moment. Text and JSON differ in form, but both end
 * with the status ExitStatusOf works out.
 */
#include "app/StatusCommand.h"

#include "app/ConsoleView.h"
#include "app/DaemonState.h"
#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/MainSettings.h"
#include "config/SettingsCheck.h"
#include "config/ImportSettings.h"
#include "config/Station.h"
#include "platform/Advice.h"
#include "session/SessionReport.h"
#include "session/StationStatus.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cstdio>

namespace zorvik {

namespace {

// One snapshot of the station, taken by ReadSavedStatus, so that no output function has to read a
// file again.
struct SavedStatus {
    StationStatus status;
    // Why a row cannot run, by row number (1 to 100).
    QMap<int, QString> rowProblems;
    // Empty when no daemon runs in the station directory.
    std::optional<RunningDaemon> daemon;
    QString nothingToDo;
};

// The export rows the check finds unusable, with their reason: export.cfg's
// own lines, a group file a row names, an export file ZORVIK may not read.
QMap<int, QString> RowProblems(const Station &station)
{
    // Keyed by row number from 1, while ExportTable is indexed from 0.
    QMap<int, QString> problems;
    StationCheck check;
    try {
        check = CheckStation(station, station);
    } catch (const std::exception &) {
        // If the check itself fails, no row is reported as a problem; the rest of the status is
        // still shown.
        return problems;
    }
    // Keeps the first reason found for a row and drops numbers outside the table. Since check.rows
    // comes before check.environment in the loop below, a reason from the former wins.
    const auto note = [&](int row, const QString &text) {
        if (row >= 1 && row <= ExportRows && !problems.contains(row))
            problems.insert(row, text);
    };
    for (const Failure &problem : check.rows + check.environment) {
        const QString text = problem.text();
        if (text.startsWith(QStringLiteral("export.cfg:"))) {
            note((text.section(QLatin1Char(':'), 1, 1).toInt() - 1) / 4 + 1, text);
            continue;
        }
        for (int row = 0; row < ExportRows; ++row) {
            // A file problem belongs to each row whose ExportTo is the file's name up to a dot, in
            // either case. With ExportTo "USA", "usa.grp" matches but "USA2.grp" does not, because
            // the dot is part of the comparison. Several rows may get the same reason, so the loop
            // does not stop at the first match.
            const QString to = station.ExportTable[row].ExportTo;
            if (!to.isEmpty() && !problem.file().isEmpty() &&
                problem.file().startsWith(to + QLatin1Char('.'), Qt::CaseInsensitive))
                note(row + 1, text);
        }
    }
    return problems;
}

// The status from the saved settings, on a station of its own so the
// running one keeps what it holds.
SavedStatus ReadSavedStatus(const QString &stationDir, Clock &clock, bool reportErrors)
{
    // The report needs no window: boxes go to standard error, nothing waits.
    ConsoleView view(false, QStringLiteral("zorvik: "));
    // The view and the clock are passed in by reference, so both must outlive this Station; it
    // ends with the function, and only the values copied into SavedStatus remain.
    Station station(view, clock);
    station.AppDir = stationDir;
    // The readers share one try block: when one throws, those after it are skipped and their
    // settings stay as the new Station had them.
    try {
        ReadMainSettings(station, station);
        ReadExportCfg(station, station);
        ReadAutoDialCfg(station, station);
        ReadImportSettings(station, station, false);
    } catch (const std::exception &error) {
        // What can be read is still shown.
        if (reportErrors)
            std::fprintf(stderr, "zorvik: %s\n", error.what());
    }
    SavedStatus saved;
    saved.status = ReadStationStatus(station);
    saved.rowProblems = RowProblems(station);
    saved.daemon = FindRunningDaemon(stationDir);
    saved.nothingToDo = NothingToDoReason(station);
    return saved;
}

// Matters that need the sysop are tested before the history. Held mail therefore gives ExitFailed
// even when the last session ended with a temporary failure, which alone would give ExitTemporary.
int ExitStatusOf(const SavedStatus &saved)
{
    bool refused = false;
    for (const RowStatus &row : saved.status.rows)
        for (const QueuedStatus &archive : row.archives)
            refused = refused || archive.refused;
    if (refused || !saved.status.held.isEmpty() || !saved.rowProblems.isEmpty())
        return ExitFailed;
    // A station that has never run a session has nothing to report as failed.
    if (saved.status.history.isEmpty())
        return ExitDone;
    const SessionRecord &last = saved.status.history.last();
    if (last.result == SessionResult::Done)
        return ExitDone;
    return last.result == SessionResult::Temporary ? ExitTemporary : ExitFailed;
}

// Lets a JSON reader tell "nothing to say" from a text by testing for null instead of for an empty
// string.
QJsonValue TextOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue Time(const QDateTime &moment)
{
    // Qt writes a local time in ISO form without its offset. Converting to the same offset
    // explicitly keeps the clock time and adds the offset, for example +02:00, so the reader need
    // not know the station's time zone.
    return moment.isValid() ? QJsonValue(moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODate))
                            : QJsonValue(QJsonValue::Null);
}

// Builds the whole report as one object. Its top-level keys are present in every case: what is
// absent becomes null or an empty array, so a script can rely on the keys.
QJsonObject JsonOf(const QString &stationDir, const SavedStatus &saved)
{
    QJsonObject root;
    root.insert(QStringLiteral("station"), QDir::toNativeSeparators(stationDir));
    if (saved.daemon) {
        QJsonObject daemon;
        daemon.insert(QStringLiteral("pid"), saved.daemon->pid);
        daemon.insert(QStringLiteral("next_session"),
                      saved.daemon->nextSession ? Time(*saved.daemon->nextSession) : QJsonValue(QJsonValue::Null));
        // The reason is given only when no session is planned; with a next session set it would
        // contradict next_session, so it becomes null.
        daemon.insert(QStringLiteral("nothing_to_do"), saved.daemon->nextSession || saved.nothingToDo.isEmpty()
                                                           ? QJsonValue(QJsonValue::Null)
                                                           : QJsonValue(saved.nothingToDo));
        root.insert(QStringLiteral("daemon"), daemon);
    } else {
        root.insert(QStringLiteral("daemon"), QJsonValue::Null);
    }
    QJsonArray rows;
    for (const RowStatus &row : saved.status.rows) {
        QJsonObject object;
        object.insert(QStringLiteral("row"), row.row);
        object.insert(QStringLiteral("file"), row.file);
        object.insert(QStringLiteral("destination"), row.destination);
        object.insert(QStringLiteral("bytes_waiting"), row.bytesWaiting);
        QJsonArray archives;
        for (const QueuedStatus &archive : row.archives)
            archives.append(
                QJsonObject{{QStringLiteral("name"), archive.name},
                            {QStringLiteral("age_s"), archive.ageSeconds},
                            {QStringLiteral("last_reply"), archive.lastReply.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                                       : QJsonValue(archive.lastReply)},
                            {QStringLiteral("refused"), archive.refused}});
        object.insert(QStringLiteral("archives"), archives);
        // value() returns an empty string for a row without a problem, which makes both problem
        // and advice null.
        const QString problem = saved.rowProblems.value(row.row);
        object.insert(QStringLiteral("problem"), TextOrNull(problem));
        object.insert(QStringLiteral("advice"), TextOrNull(problem.isEmpty() ? QString() : AdviceFor(problem)));
        rows.append(object);
    }
    root.insert(QStringLiteral("rows"), rows);
    QJsonArray held;
    for (const HeldStatus &mail : saved.status.held)
        held.append(QJsonObject{{QStringLiteral("id"), mail.id},
                                {QStringLiteral("from"), mail.from},
                                {QStringLiteral("subject"), mail.subject},
                                {QStringLiteral("reason"), mail.reason},
                                {QStringLiteral("since"), mail.since}});
    root.insert(QStringLiteral("held"), held);
    QJsonArray locks;
    for (const LockStatus &lock : saved.status.locks)
        locks.append(
            QJsonObject{{QStringLiteral("path"), QDir::toNativeSeparators(lock.path)},
                        {QStringLiteral("owner"), lock.zorvik ? QStringLiteral("zorvik") : QStringLiteral("bbs")}});
    root.insert(QStringLiteral("locks"), locks);
    root.insert(QStringLiteral("mail_in_waiting"), saved.status.mailInWaiting);
    QJsonArray sessions;
    for (const SessionRecord &record : saved.status.history) {
        // A record without a status of its own has a negative one; the exit status is then derived
        // from its result, so outcome and status agree in the output.
        const int status = record.status >= 0                          ? record.status
                           : record.result == SessionResult::Done      ? ExitDone
                           : record.result == SessionResult::Temporary ? ExitTemporary
                                                                       : ExitFailed;
        sessions.append(QJsonObject{{QStringLiteral("start"), Time(record.started)},
                                    {QStringLiteral("end"), Time(record.ended)},
                                    {QStringLiteral("outcome"), OutcomeName(status)},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("sent"), record.sent},
                                    {QStringLiteral("received"), record.received},
                                    {QStringLiteral("held"), record.held},
                                    {QStringLiteral("text"), record.text},
                                    {QStringLiteral("advice"), TextOrNull(AdviceFor(record.text))}});
    }
    root.insert(QStringLiteral("sessions"), sessions);
    // The same value the process ends with, so a saved report is complete without the exit status
    // of the command.
    root.insert(QStringLiteral("exit_status"), ExitStatusOf(saved));
    return root;
}

QString DaemonLine(const SavedStatus &saved)
{
    // The cases run from the most to the least specific: no daemon, a planned session, a reason
    // for having none, and last the bare PID.
    if (!saved.daemon)
        return QStringLiteral("Daemon: none runs in this station directory.");
    QString line = QStringLiteral("Daemon: PID %1").arg(saved.daemon->pid);
    if (saved.daemon->nextSession)
        return line + QStringLiteral(", next session at %1.")
                          .arg(saved.daemon->nextSession->toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!saved.nothingToDo.isEmpty())
        return line +
               QStringLiteral(", nothing to do: %1 (it starts a session only on SIGUSR1).").arg(saved.nothingToDo);
    return line + QLatin1Char('.');
}

// The line under a failure that says what to do about it, if anything.
QString WhatToDo(const QString &advice)
{
    return advice.isEmpty() ? QString() : QStringLiteral("  What to do: ") + advice + QLatin1Char('\n');
}

} // namespace

QString StationSummary(const Station &station)
{
    // Reads the files anew on each call and leaves the station passed in unchanged. Read errors
    // are not printed, as the caller shows only the summary line.
    return ReadSavedStatus(station.AppDir, station.clock, false).status.summary;
}

int RunStatusCommand(const QString &stationDir, bool json)
{
    // With json set, read errors are not written to standard error; the object still holds
    // whatever could be read.
    const SavedStatus saved = ReadSavedStatus(stationDir, SystemClock::instance(), !json);
    QByteArray out;
    if (json) {
        out = QJsonDocument(JsonOf(stationDir, saved)).toJson(QJsonDocument::Indented);
    } else {
        QString text = QStringLiteral("Station %1: %2\n").arg(stationDir, saved.status.summary);
        text += DaemonLine(saved) + QLatin1Char('\n');
        for (const QString &line : saved.status.lines) {
            text += line + QLatin1Char('\n');
            // Each row's reason sits under its first line.
            const int row =
                line.startsWith(QStringLiteral("Row ")) ? line.section(QLatin1Char(' '), 1, 1).chopped(1).toInt() : 0;
            // For a line such as "Row 12: ...", the second word "12:" loses its last character and
            // gives 12. Other lines give 0, which is never a key because RowProblems stores rows
            // from 1 up.
            if (saved.rowProblems.contains(row)) {
                text += QStringLiteral("  cannot run: ") + saved.rowProblems.value(row) + QLatin1Char('\n');
                text += WhatToDo(AdviceFor(saved.rowProblems.value(row)));
            }
            // The advice belongs to the newest record, which is the last one in the history.
            if (line.startsWith(QStringLiteral("Last session: ")) && !saved.status.history.isEmpty())
                text += WhatToDo(AdviceFor(saved.status.history.last().text));
        }
        // Text is converted to the locale's encoding for the terminal, while toJson() above
        // already returns UTF-8.
        out = text.toLocal8Bit();
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return ExitStatusOf(saved);
}

} // namespace zorvik
