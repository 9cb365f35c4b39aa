#include "config/SettingsCheck.h"

#include "config/AutoDialSettings.h"
#include "config/ExtraSettings.h"
#include "config/GroupFiles.h"
#include "config/OAuthSettings.h"
#include "config/Partners.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "config/Station.h"
#include "core/TextFile.h"
#include "platform/LineTransport.h"
#include "platform/StationKey.h"

#include <QFileInfo>
#include <QTime>

#include <limits>

namespace zorvik {

namespace {

// One settings file's lines and the problems found in it.
class FileCheck {
public:
    FileCheck(const Station &station, const QString &name, QList<Failure> &problems)
        : name_(name), problems_(problems)
    {
        const QString path = station.inAppDir(name);
        present_ = QFileInfo::exists(path);
        if (!present_)
            return;
        try {
            lines_ = ReadTextLines(path);
        } catch (const Failure &failure) {
            problem(0, failure.text());
            present_ = false;
        }
    }

    bool present() const { return present_; }
    QString line(int number) const { return LineAt(lines_, number - 1); }

    void problem(int number, const QString &what) { problems_.append(Failure::settings(name_, number, what)); }

    // A whole number from low to high; an empty line is taken as `empty` when given.
    std::optional<int> number(int lineNumber, int low, int high, std::optional<int> empty = std::nullopt)
    {
        const QString text = line(lineNumber);
        if (text.trimmed().isEmpty() && empty)
            return empty;
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (!ok || value < low || value > high) {
            const QString range = low == std::numeric_limits<int>::min()
                                      ? QString()
                                      : QStringLiteral(" from %1 to %2").arg(low).arg(high);
            problem(lineNumber, QStringLiteral("expected a whole number%1, found \"%2\"").arg(range, text));
            return std::nullopt;
        }
        return value;
    }

    // "0", "1" or nothing.
    void flag(int lineNumber)
    {
        const QString text = line(lineNumber);
        if (!text.isEmpty() && text != QStringLiteral("0") && text != QStringLiteral("1"))
            problem(lineNumber, QStringLiteral("expected 0 or 1, found \"%1\"").arg(text));
    }

    void port(int lineNumber, const QString &what, bool required)
    {
        const QString text = line(lineNumber);
        if (text.trimmed().isEmpty() && !required)
            return;
        try {
            ParsePort(text, what);
        } catch (const Failure &) {
            problem(lineNumber, QStringLiteral("expected the %1 port, a whole number from 1 to 65535, found \"%2\"").arg(what, text));
        }
    }

private:
    QString name_;
    QList<Failure> &problems_;
    QStringList lines_;
    bool present_ = false;
};

// zorvik.cfg's line that holds the directory.
int LineOf(BbsDirectory which)
{
    return which == BbsDirectory::MailIn ? 9 : 8;
}

void CheckMain(const Station &s, QList<Failure> &problems, bool receives)
{
    FileCheck file(s, QStringLiteral("zorvik.cfg"), problems);
    if (!file.present())
        return;
    file.port(2, QStringLiteral("SMTP"), true);
    file.port(4, QStringLiteral("POP"), receives);
}

void CheckGroup(const Station &s, const QString &group, int row, QList<Failure> &problems)
{
    const QString name = QFileInfo(GroupFilePath(s, group)).fileName();
    if (!FileReadable(GroupFilePath(s, group))) {
        problems.append(Failure::settings(QStringLiteral("export.cfg"), 4 * row + 3,
                                          QStringLiteral("expected an e-mail address or the name of a group file, "
                                                         "but %1 cannot be read")
                                              .arg(name)));
        return;
    }
    FileCheck file(s, name, problems);
    bool any = false;
    for (int n = 1; !file.line(n).isNull(); ++n) {
        const QString address = file.line(n);
        if (TrimTrailing(address).isEmpty())
            continue;
        any = true;
        if (!address.contains(QLatin1Char('@')))
            file.problem(n, QStringLiteral("expected an e-mail address, found \"%1\"").arg(address));
    }
    if (!any)
        file.problem(0, QStringLiteral("expected at least one e-mail address"));
}

// An export.cfg that cannot be read is the station's problem; what is wrong
// with one row (its flags, its destination, its group file) is that row's.
void CheckExports(const Station &s, QList<Failure> &problems, QList<Failure> &rowProblems)
{
    const qsizetype before = rowProblems.size();
    FileCheck file(s, QStringLiteral("export.cfg"), rowProblems);
    if (!file.present()) {
        while (rowProblems.size() > before)
            problems.append(rowProblems.takeLast());
        return;
    }
    QStringList groupsChecked;
    for (int row = 0; row < ExportRows; ++row) {
        const int first = 4 * row + 1;
        file.flag(first);
        file.flag(first + 3);
        const QString exportFile = file.line(first + 1);
        const QString to = file.line(first + 2);
        if (exportFile.trimmed().isEmpty())
            continue;
        if (to.trimmed().isEmpty()) {
            file.problem(first + 2, QStringLiteral("expected an e-mail address or a group name for %1").arg(exportFile));
            continue;
        }
        if (to.contains(QLatin1Char('@')) || groupsChecked.contains(to))
            continue;
        groupsChecked.append(to);
        CheckGroup(s, to, row, rowProblems);
    }
}

std::optional<int> CheckImport(const Station &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("import.cfg"), problems);
    if (!file.present())
        return std::nullopt;
    const std::optional<int> mode = file.number(1, -1, 2, 0);
    const std::optional<int> action = file.number(2, -1, 2, 0);
    // Moving or unpacking the attachments needs the folder they go to.
    if (action && (*action == 0 || *action == 1) && file.line(3).trimmed().isEmpty())
        file.problem(3, QStringLiteral("expected the directory the attachments are %1 into, found an empty line")
                            .arg(*action == 0 ? QStringLiteral("moved") : QStringLiteral("unpacked")));
    file.number(4, 0, 1, 0); // POP3 or IMAP
    file.number(7, 0, 1, 0); // push
    return mode;
}

void CheckExtra(const Station &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("extra.cfg"), problems);
    if (!file.present())
        return;
    file.number(1, 0, BackupDaysMax);
    // The size is clamped to its range when read; any whole number will do.
    file.number(2, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Maximum message size and free-space reserve in MB: optional, 0 for none.
    file.number(3, 0, MaxMessageMBMax, MaxMessageMBDefault);
    file.number(4, 0, MaxMessageMBMax, 0);
}

void CheckReport(const Station &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("report.cfg"), problems);
    if (!file.present())
        return;
    for (int n = 0; n < ReportOptionCount; ++n)
        file.flag(4 + n);
}

void CheckAutoDial(const Station &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("autodial.cfg"), problems);
    if (!file.present())
        return;
    file.number(1, -1, UseAutoDialNo);
    file.number(2, -1, ConnectionPermanent);
    file.number(3, -1, TimeFixedTimes);
    for (int n = 0; n < TimeSlotCount; ++n) {
        const int flagLine = 5 + 2 * n;
        file.flag(flagLine);
        if (file.line(flagLine) != QStringLiteral("1"))
            continue;
        const QString time = file.line(flagLine + 1);
        // A time with a blank or cut short is an unfinished slot: it stays off.
        if (time.contains(QLatin1Char(' ')) || time.size() != 5)
            continue;
        const QTime parsed = QTime::fromString(time, QStringLiteral("HH:mm"));
        if (!parsed.isValid())
            file.problem(flagLine + 1, QStringLiteral("expected a time of day HH:MM, found \"%1\"").arg(time));
    }
}

// Who may send traffic in, the key this station signs with and how it signs in.
void CheckPartnersAndKey(const Station &s, QList<Failure> &problems)
{
    try {
        ReadPartners(s.AppDir);
    } catch (const Failure &failure) {
        problems.append(failure);
    }
    try {
        ReadStationKeyFile(s.inAppDir(QLatin1String(StationKeyFileName)));
    } catch (const Failure &failure) {
        problems.append(failure);
    }
    try {
        ReadOAuthSettings(s.AppDir);
    } catch (const Failure &failure) {
        problems.append(failure);
    }
}

} // namespace

bool StationReceives(const Station &station)
{
    QList<Failure> problems;
    return CheckImport(station, problems).value_or(station.DownloadMode) != 0;
}

namespace {

QList<Failure> Problems(const Station &station, bool withRows)
{
    QList<Failure> importProblems;
    const std::optional<int> mode = CheckImport(station, importProblems);
    // A station that fetches nothing needs no POP port.
    const bool receives = mode.value_or(station.DownloadMode) != 0;
    QList<Failure> problems;
    CheckMain(station, problems, receives);
    QList<Failure> rowProblems;
    CheckExports(station, problems, rowProblems);
    if (withRows)
        problems += rowProblems;
    problems += importProblems;
    CheckExtra(station, problems);
    CheckReport(station, problems);
    CheckAutoDial(station, problems);
    CheckPartnersAndKey(station, problems);
    try {
        TimeLimitsFromEnvironment();
    } catch (const Failure &failure) {
        problems.append(failure);
    }
    return problems;
}

} // namespace

QList<Failure> SettingsProblems(const Station &station)
{
    return Problems(station, true);
}

QList<Failure> ExportRowProblems(const Station &station)
{
    QList<Failure> problems;
    QList<Failure> rowProblems;
    CheckExports(station, problems, rowProblems);
    return rowProblems;
}

std::optional<Failure> CheckSettings(const Station &station)
{
    const QList<Failure> problems = Problems(station, false);
    if (problems.isEmpty())
        return std::nullopt;
    return problems.first();
}

QString BbsDirectoryName(BbsDirectory which)
{
    return which == BbsDirectory::MailIn ? QStringLiteral("mailin-DIR") : QStringLiteral("Export-DIR");
}

std::optional<Failure> BbsDirectoryProblem(BbsDirectory which, const QString &value)
{
    if (value.size() >= 4)
        return std::nullopt;
    const bool mailIn = which == BbsDirectory::MailIn;
    return Failure::settings(QStringLiteral("zorvik.cfg"), LineOf(which),
                             QStringLiteral("expected the FBB %1 (the directory %2), found \"%3\"")
                                 .arg(BbsDirectoryName(which),
                                      mailIn ? QStringLiteral("where the BBS reads MAIL.IN")
                                             : QStringLiteral("where the BBS writes its export files"),
                                      value));
}

QList<Failure> BbsDirectoryProblems(const Station &station)
{
    QList<Failure> unreadable; // CheckMain reports a zorvik.cfg that cannot be read
    const FileCheck file(station, QStringLiteral("zorvik.cfg"), unreadable);
    if (!unreadable.isEmpty())
        return {};
    QList<Failure> problems;
    for (const BbsDirectory which : {BbsDirectory::Export, BbsDirectory::MailIn})
        if (std::optional<Failure> problem = BbsDirectoryProblem(which, file.line(LineOf(which))))
            problems.append(*problem);
    return problems;
}

} // namespace zorvik
