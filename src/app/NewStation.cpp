/*
 * Builds a new station's settings files from KEY=VALUE lines on standard input. ReadAnswers fills
 * an Answers with defaults and passes each line to Take, which stores the value or adds to the
 * error list. RunNewStation writes only when that list is empty: Write copies the answers into the
 * Station and calls the settings writers. CheckStation then looks at the result, and its findings
 * decide the exit status.
 */
#include "app/NewStation.h"

#include "app/ConsoleView.h"
#include "config/AutoDialSave.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/SettingsCheck.h"
#include "config/Station.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstdio>

namespace zorvik {

namespace {

// The interval choices of the AutoDIAL tab, by position.
constexpr std::array<int, 7> IntervalChoices{10, 15, 20, 30, 45, 60, 90};

// The initial values are what a station gets for keys that the input leaves out. Take can leave an
// unusable value here as long as it also adds an error, because answers with errors are not
// written.
struct Answers {
    QStringList errors;
    QString smtpHost, smtpPort = QStringLiteral("25"), popHost, popPort = QStringLiteral("110");
    QString login, name, address, exportDir, mailInDir, importDir;
    DownloadChoice download = DownloadChoice::ZorvikMail;
    ImportActionChoice action = ImportActionChoice::MailIn;
    int backupDays = 7;
    int partKB = MultipartSizeDefault;
    QList<ExportRow> rows;
    AutoDialTabValues autoDial;
};

void HostAndPort(const QString &value, QString *host, QString *port)
{
    // "mail.example.org:2525" splits into the host and "2525". Without a colon the port is left as
    // it was, so the default 25 or 110 stands; "mail.example.org:" sets an empty port.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    *host = colon < 0 ? value : value.left(colon);
    if (colon >= 0)
        *port = value.mid(colon + 1);
}

// The limits themselves are allowed. A value that does not read or is out of range adds an error
// and is still returned, as 0 when it is no number.
int Number(Answers &a, const QString &key, const QString &value, int low, int high)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < low || n > high)
        a.errors += QStringLiteral("%1=%2: expected a whole number from %3 to %4").arg(key, value).arg(low).arg(high);
    return n;
}

void Take(Answers &a, const QString &key, const QString &value)
{
    if (key == QStringLiteral("smtp"))
        HostAndPort(value, &a.smtpHost, &a.smtpPort);
    else if (key == QStringLiteral("pop"))
        HostAndPort(value, &a.popHost, &a.popPort);
    else if (key == QStringLiteral("login"))
        a.login = value;
    else if (key == QStringLiteral("name"))
        a.name = value;
    else if (key == QStringLiteral("address"))
        a.address = value;
    else if (key == QStringLiteral("export-dir"))
        a.exportDir = value;
    else if (key == QStringLiteral("mailin-dir"))
        a.mailInDir = value;
    else if (key == QStringLiteral("import-dir"))
        a.importDir = value;
    else if (key == QStringLiteral("download"))
        a.download = ChoiceAtPosition<DownloadChoice>(Number(a, key, value, 0, 2));
    else if (key == QStringLiteral("action"))
        a.action = ChoiceAtPosition<ImportActionChoice>(Number(a, key, value, 0, 2));
    else if (key == QStringLiteral("backup-days"))
        a.backupDays = Number(a, key, value, 0, BackupDaysMax);
    else if (key == QStringLiteral("part-kb"))
        a.partKB = Number(a, key, value, MultipartSizeMin, MultipartSizeMax);
    else if (key == QStringLiteral("send")) {
        // Words are split at spaces, so neither the file nor the destination can contain one.
        // "orders.dat north multipart" gives the row 1, orders.dat, north, 1; without the third
        // word the last field is 0.
        const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && words[2] != QStringLiteral("multipart")))
            a.errors += QStringLiteral("send=%1: expected FILE DESTINATION [multipart]").arg(value);
        else
            a.rows.append({QStringLiteral("1"), words[0], words[1],
                           words.size() == 3 ? QStringLiteral("1") : QStringLiteral("0")});
    } else if (key == QStringLiteral("every")) {
        // A text that is no number becomes 0, which is not among the choices, so one test covers
        // both mistakes.
        const int minutes = value.toInt();
        const auto at = std::find(IntervalChoices.begin(), IntervalChoices.end(), minutes);
        if (at == IntervalChoices.end())
            a.errors += QStringLiteral("every=%1: expected 10, 15, 20, 30, 45, 60 or 90").arg(value);
        a.autoDial.useAutoDial = AutoDialUse::Yes;
        a.autoDial.connectionType = LinkType::Permanent;
        // The setting is stored as a position, not as minutes: every=30 is position 3 in
        // IntervalChoices. The array must therefore keep the order of the DialTime choices.
        a.autoDial.time = ChoiceAtPosition<DialTime>(int(at - IntervalChoices.begin()));
    } else if (key == QStringLiteral("fixed")) {
        const QStringList times = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (times.isEmpty() || times.size() > TimeSlotCount)
            a.errors += QStringLiteral("fixed=%1: expected 1 to %2 times HH:MM").arg(value).arg(TimeSlotCount);
        // The second bound keeps surplus times from running past the slot arrays; the error for
        // them is already noted. fixed=06:00,18:30 checks slots 0 and 1 and leaves the others
        // alone.
        for (int n = 0; n < times.size() && n < TimeSlotCount; ++n) {
            const QString time = times[n].trimmed();
            if (!QTime::fromString(time, QStringLiteral("HH:mm")).isValid())
                a.errors += QStringLiteral("fixed=%1: %2 is no time of day HH:MM").arg(value, time);
            a.autoDial.checked[size_t(n)] = true;
            a.autoDial.times[size_t(n)] = time;
        }
        a.autoDial.useAutoDial = AutoDialUse::Yes;
        a.autoDial.connectionType = LinkType::Permanent;
        a.autoDial.time = DialTime::FixedTimes;
    } else {
        a.errors += QStringLiteral("%1: unknown; see the comment of zorvik --new-station in the man page").arg(key);
    }
}

Answers ReadAnswers()
{
    Answers a;
    // Automatic dialling stays off unless an every or fixed line turns it on. Each time slot
    // starts as blanks around a colon, and fixed overwrites the slots it uses.
    a.autoDial.useAutoDial = AutoDialUse::No;
    a.autoDial.connectionType = LinkType::Permanent;
    a.autoDial.time = DialTime::FixedTimes;
    a.autoDial.dialEntry = QStringLiteral("ZORVIK");
    a.autoDial.times.fill(QStringLiteral("  :  "));
    QTextStream in(stdin);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first equals sign ends the key, so name=A=B gives the value "A=B". Position 0 would
        // be an empty key and is refused along with a line that has no sign at all.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            a.errors += QStringLiteral("\"%1\": expected KEY=VALUE").arg(line);
            continue;
        }
        Take(a, line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    // Write copies at most ExportRows rows, so without this error the surplus ones would be lost
    // silently.
    if (a.rows.size() > ExportRows)
        a.errors += QStringLiteral("more than %1 send rows").arg(ExportRows);
    return a;
}

// The Station must be filled before each writer that reads from it. The writers run in turn and
// nothing here takes back an earlier file, so an exception from a later one leaves those already
// written.
void Write(Station &s, const Answers &a)
{
    s.SmtpHost = a.smtpHost;
    s.SmtpPort = a.smtpPort;
    s.PopHost = a.popHost;
    s.PopPort = a.popPort;
    s.UserId = a.login;
    s.UserName = a.name;
    s.EmailAddress = a.address;
    s.ExportDir = a.exportDir;
    s.MailInDir = a.mailInDir;
    SaveMainSettings(s, s);
    ExportGridTexts grid;
    // Goes through the whole table, not just the rows given: with two send lines, rows 0 and 1 are
    // theirs and the rest are set to empty rows. The grid repeats the file and destination of the
    // same row.
    for (int row = 0; row < ExportRows; ++row) {
        const ExportRow empty{QStringLiteral("0"), QString(), QString(), QStringLiteral("0")};
        s.ExportTable[size_t(row)] = row < a.rows.size() ? a.rows[row] : empty;
        grid[size_t(row)] = {s.ExportTable[size_t(row)].ExportFile, s.ExportTable[size_t(row)].ExportTo};
    }
    WriteExportCfg(s, s, grid);
    // An import-dir given together with the MailIn action is not passed on; the writer gets an
    // empty text instead.
    SaveImportSettings(s, s, a.download, a.action, a.action == ImportActionChoice::MailIn ? QString() : a.importDir);
    // The reserve is written out: -1 in the file is refused.
    SaveExtraSettings(s, a.backupDays, a.partKB, MaxMessageMBDefault, MaxMessageMBDefault * 3 / 2);
    SaveAutoDialCfg(s, s, a.autoDial);
}

void Print(std::FILE *stream, const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
}

} // namespace

int RunNewStation(const QString &stationDir)
{
    ConsoleView view(false, QStringLiteral("zorvik: "));
    Station station(view);
    station.AppDir = stationDir;
    // Checked before the input is read, so an existing station is left alone whatever the lines
    // say.
    if (QFileInfo::exists(station.inAppDir(QStringLiteral("zorvik.cfg")))) {
        Print(stderr, QStringLiteral("zorvik: %1 already holds a station (zorvik.cfg); nothing was written")
                          .arg(QDir::toNativeSeparators(stationDir)));
        return ExitFailed;
    }
    const Answers answers = ReadAnswers();
    // Errors were collected over the whole input, so the sysop sees them together and can correct
    // them in one go.
    if (!answers.errors.isEmpty()) {
        for (const QString &error : answers.errors)
            Print(stderr, QStringLiteral("zorvik: ") + error);
        Print(stderr, QStringLiteral("zorvik: nothing was written"));
        return ExitUsage;
    }
    try {
        Write(station, answers);
    } catch (const std::exception &error) {
        // Other exceptions can come out of the writers too. A Failure has its own QString text;
        // for the rest what() is used.
        const auto *failure = dynamic_cast<const Failure *>(&error);
        Print(stderr, QStringLiteral("zorvik: ") + (failure ? failure->text() : QString::fromLocal8Bit(error.what())));
        return ExitFailed;
    }
    const StationCheck check = CheckStation(station, station);
    for (const Failure &problem : check.settings())
        Print(stdout, problem.text());
    for (const Failure &problem : check.environment)
        Print(stdout, QStringLiteral("Not ready: ") + problem.text());
    Print(stdout, QStringLiteral("zorvik: the station's settings are written in %1; store the password with: zorvik "
                                 "--station %1 --set-password")
                      .arg(QDir::toNativeSeparators(stationDir)));
    std::fflush(stdout);
    // Settings problems outrank the environment's: with both kinds present the status is
    // ExitSettings.
    if (!check.settings().isEmpty())
        return ExitSettings;
    return check.environment.isEmpty() ? ExitDone : ExitFailed;
}

} // namespace zorvik
