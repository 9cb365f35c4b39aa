/*
 * Checks a station's settings files, folders and export files and collects what is wrong as
 * Failures, so that one run can show many problems. Most files are read through FileCheck, which
 * ties each problem to a file and line. CheckSettingsFiles runs the checks and splits the result
 * into problems of single export rows and problems of the whole station; CheckStation adds the BBS
 * directories and the access rights. The import settings are looked at first, because they decide
 * whether a POP server is needed. The order of the problems matters, as CheckSettings returns only
 * the first.
 */
#include "config/SettingsCheck.h"

#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/GroupFiles.h"
#include "config/OAuthSettings.h"
#include "config/MainSettings.h"
#include "config/Partners.h"
#include "config/ReportSettings.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "config/ImportSettings.h"
#include "core/StationCore.h"
#include "core/TextFile.h"
#include "platform/LineTransport.h"
#include "platform/StationKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <limits>

#include <unistd.h>

namespace zorvik {

namespace {

// One settings file's lines and the problems found in it.
class FileCheck {
public:
    FileCheck(const StationCore &station, const QString &name, QList<Failure> &problems)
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
    // Takes line numbers from 1, as the messages show them, while LineAt counts from 0.
    QString line(int number) const { return LineAt(lines_, number - 1); }

    void problem(int number, const QString &what) { problems_.append(Failure::settings(name_, number, what)); }

    // A whole number from low to high; an empty line is taken as `empty`
    // when given. `what` says what the line holds and its range in words.
    std::optional<int> number(int lineNumber, int low, int high, const QString &what,
                              std::optional<int> empty = std::nullopt)
    {
        // An empty line returns `empty` without the range test, so a marker outside low to high
        // can be used. Without `empty`, an empty line is reported like any other text that is no
        // number.
        const QString text = line(lineNumber);
        if (text.trimmed().isEmpty() && empty)
            return empty;
        bool ok = false;
        // A number too large for int also clears ok and is reported. No value back means the
        // problem is already in the list, so callers must not report it again.
        const int value = text.trimmed().toInt(&ok);
        if (!ok || value < low || value > high) {
            problem(lineNumber, QStringLiteral("%1, found \"%2\"").arg(what, text));
            return std::nullopt;
        }
        return value;
    }

    // "0", "1" or nothing; `rule` says what each means ("... must be 1 on or 0 off").
    void flag(int lineNumber, const QString &rule)
    {
        // Compared without trimming: "1" followed by a blank is reported.
        const QString text = line(lineNumber);
        if (!text.isEmpty() && text != QStringLiteral("0") && text != QStringLiteral("1"))
            problem(lineNumber, QStringLiteral("%1, found \"%2\"").arg(rule, text));
    }

    // ParsePort decides what is valid; its failure is replaced by one that names the file and
    // line. An empty line passes only when the port is not required.
    void port(int lineNumber, const QString &what, bool required)
    {
        const QString text = line(lineNumber);
        if (text.trimmed().isEmpty() && !required)
            return;
        try {
            ParsePort(text, what);
        } catch (const Failure &) {
            problem(
                lineNumber,
                QStringLiteral("expected the %1 port, a whole number from 1 to 65535, found \"%2\"").arg(what, text));
        }
    }

    // A server name a session connects to.
    void host(int lineNumber, const QString &what)
    {
        // Asks only that something is there; the name is not looked up.
        if (line(lineNumber).trimmed().isEmpty())
            problem(lineNumber,
                    QStringLiteral("expected the name or address of the %1 server, found an empty line").arg(what));
    }

private:
    QString name_;
    // The caller's list, which must outlive this object. Callers that only want the lines pass a
    // list they throw away.
    QList<Failure> &problems_;
    QStringList lines_;
    bool present_ = false;
};

// zorvik.cfg's line that holds the directory.
int LineOf(BbsDirectory which)
{
    return which == BbsDirectory::MailIn ? 9 : 8;
}

void CheckMain(const StationCore &s, QList<Failure> &problems, bool receives)
{
    FileCheck file(s, QStringLiteral("zorvik.cfg"), problems);
    if (!file.present())
        return;
    file.host(1, QStringLiteral("SMTP"));
    file.port(2, QStringLiteral("SMTP"), true);
    if (receives)
        file.host(3, QStringLiteral("POP3"));
    file.port(4, QStringLiteral("POP"), receives);
}

void CheckGroup(const StationCore &s, const QString &group, int row, QList<Failure> &problems)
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
    // Ends at the first null string, which stands for a line past the end; an empty line within
    // the file must therefore come as an empty string that is not null.
    for (int n = 1; !file.line(n).isNull(); ++n) {
        const QString address = file.line(n);
        if (TrimTrailing(address).isEmpty())
            continue;
        any = true;
        if (!address.contains(QLatin1Char('@')))
            file.problem(n, QStringLiteral("expected an e-mail address, found \"%1\"").arg(address));
    }
    // A group with blank lines only has nobody to send to.
    if (!any)
        file.problem(0, QStringLiteral("expected at least one e-mail address"));
}

void CheckExports(const StationCore &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("export.cfg"), problems);
    if (!file.present())
        return;
    // A group named by several rows is checked once, and a file that cannot be read is then
    // reported for the first of them.
    QStringList groupsChecked;
    for (int row = 0; row < ExportRows; ++row) {
        const int first = 4 * row + 1;
        file.flag(first, QStringLiteral("row %1: the send flag must be 1 send or 0 do not send").arg(row + 1));
        file.flag(first + 3,
                  QStringLiteral("row %1: the multipart flag must be 1 cut into parts or 0 one ZIP file").arg(row + 1));
        const QString exportFile = file.line(first + 1);
        const QString to = file.line(first + 2);
        if (exportFile.trimmed().isEmpty())
            continue;
        if (to.trimmed().isEmpty()) {
            file.problem(first + 2,
                         QStringLiteral("expected an e-mail address or a group name for %1").arg(exportFile));
            continue;
        }
        // Text with an "@" is taken as an address; anything else must name a group.
        if (to.contains(QLatin1Char('@')) || groupsChecked.contains(to))
            continue;
        groupsChecked.append(to);
        CheckGroup(s, to, row, problems);
    }
}

// A mode or action without a value means that import.cfg is absent or that its line was reported;
// an empty line gives 0 instead.
struct ImportChoice {
    std::optional<int> mode;
    std::optional<int> action;
    QString directory;
};

// Besides listing problems it returns the choices, which decide whether a POP server is needed and
// whether the import directory must be writable.
ImportChoice CheckImport(const StationCore &s, QList<Failure> &problems)
{
    ImportChoice choice;
    FileCheck file(s, QStringLiteral("import.cfg"), problems);
    if (!file.present())
        return choice;
    choice.mode =
        file.number(1, 0, 2, QStringLiteral("download mode must be 0 none, 1 all mail or 2 only ZORVIK mail"), 0);
    choice.directory = file.line(3);
    // Attachments already in atm/ are processed whatever is fetched: only a
    // station that fetches nothing may leave the action unchosen (-1).
    const bool fetches = choice.mode.value_or(0) != 0;
    // A mode that was itself reported counts as fetching nothing, so an action of -1 does not
    // bring a second message.
    choice.action = file.number(2, fetches ? 0 : -1, 2,
                                QStringLiteral("import action must be 0 move the ZIP files to the directory of line 3, "
                                               "1 unzip them into it or 2 build MAIL.IN for the BBS"),
                                0);
    if (choice.mode && choice.action && (*choice.action == 0 || *choice.action == 1) &&
        choice.directory.trimmed().isEmpty())
        file.problem(
            3, QStringLiteral("import action %1 needs the directory it puts the mail in on this line, "
                              "found an empty line")
                   .arg(*choice.action == 0 ? QStringLiteral("0 (move the ZIP files)") : QStringLiteral("1 (unzip)")));
    // Called for the problems it may add; the value is not used.
    file.number(4, 0, 1, QStringLiteral("the mail protocol must be 0 POP3 or 1 IMAP"), 0);
    file.number(7, 0, 1, QStringLiteral("push must be 0 off or 1 on"), 0);
    return choice;
}

void CheckExtra(const StationCore &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("extra.cfg"), problems);
    if (!file.present())
        return;
    file.number(
        1, 0, BackupDaysMax,
        QStringLiteral("the days backups are kept must be a whole number from 0 (none) to %1").arg(BackupDaysMax));
    // The size is clamped to its range when read; any whole number will do.
    file.number(2, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                QStringLiteral("the multipart part size in KB must be a whole number (%1 to %2 are used)")
                    .arg(MultipartSizeMin)
                    .arg(MultipartSizeMax));
    file.number(3, 0, MaxMessageMBMax,
                QStringLiteral("the maximum message size must be a whole number of MB from 0 (none) to %1")
                    .arg(MaxMessageMBMax),
                MaxMessageMBDefault);
    // ReserveMBUnset is handed back for an empty line without being held against the range.
    file.number(4, 0, MaxMessageMBMax,
                QStringLiteral("the free-space reserve must be a whole number of MB from 0 (none) to %1, or empty "
                               "for 1.5 times the maximum message size")
                    .arg(MaxMessageMBMax),
                ReserveMBUnset);
}

void CheckReport(const StationCore &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("report.cfg"), problems);
    if (!file.present())
        return;
    // Only the first two options have a name. The test n < 2 below keeps the index inside this
    // array, so both must change together.
    const QString names[] = {QStringLiteral("report option 1 (send the sysop a copy of session.log)"),
                             QStringLiteral("report option 2 (send the sysop a copy of incoming mail)")};
    for (int n = 0; n < ReportOptionCount; ++n)
        file.flag(4 + n, (n < 2 ? names[n] : QStringLiteral("report option %1 (unused)").arg(n + 1)) +
                             QStringLiteral(" must be 1 on or 0 off"));
}

void CheckAutoDial(const StationCore &s, QList<Failure> &problems)
{
    FileCheck file(s, QStringLiteral("autodial.cfg"), problems);
    if (!file.present())
        return;
    // The upper bounds here come from the enums, but the numbers in the messages are written out
    // and must be kept in step by hand.
    file.number(1, -1, PositionOf(AutoDialUse::No), QStringLiteral("AutoDIAL must be 0 on or 1 off (-1 none chosen)"));
    file.number(2, -1, PositionOf(LinkType::Permanent),
                QStringLiteral("the connection must be 0 dial-up or 1 permanent link (-1 none chosen)"));
    file.number(3, -1, PositionOf(DialTime::FixedTimes),
                QStringLiteral("the time must be 0 every 10, 1 every 15, 2 every 20, 3 every 30, 4 every 45, "
                               "5 every 60, 6 every 90 minutes or 7 fixed times (-1 none chosen)"));
    for (int n = 0; n < TimeSlotCount; ++n) {
        const int flagLine = 5 + 2 * n;
        file.flag(flagLine, QStringLiteral("fixed time %1 must be 1 on or 0 off").arg(n + 1));
        // The time of a slot that is off may hold any text.
        if (file.line(flagLine) != QStringLiteral("1"))
            continue;
        const QString time = file.line(flagLine + 1);
        // A time with a blank or cut short is an unfinished slot: it stays off.
        if (time.contains(QLatin1Char(' ')) || time.size() != 5)
            continue;
        // Only text of five characters without a blank gets here: "25:00" is reported, while
        // "7:30" was passed over as unfinished.
        const QTime parsed = QTime::fromString(time, QStringLiteral("HH:mm"));
        if (!parsed.isValid())
            file.problem(
                flagLine + 1,
                QStringLiteral("fixed time %1 must be a time of day HH:MM, found \"%2\"").arg(n + 1).arg(time));
    }
}

// Who may send traffic in, the key this station signs with and how it signs in.
void CheckPartnersAndKey(const StationCore &s, QList<Failure> &problems)
{
    // The readers raise at their first problem, so each has its own try block; one bad file then
    // does not hide the others. What they return is not needed.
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

// access() judges by the real user and group of the process and also fails when the path does not
// exist.
bool Accessible(const QString &path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

// A file of the BBS's folder by the name the settings give, in any letter case.
QString FindInDirectory(const QString &directory, const QString &name)
{
    // An exact match wins over one in other letter case. A name with a slash is not searched for,
    // and when nothing matches the exact path is returned, so the caller must still test that it
    // exists.
    const QString exact = directory + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact) || name.contains(QLatin1Char('/')))
        return exact;
    // entryList takes the name as a wildcard pattern and may return other files as well, so the
    // loop keeps only equal names. Sorting by name makes the choice repeatable when "mail.out" and
    // "Mail.out" both exist.
    const QStringList found = QDir(directory).entryList({name}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList matching;
    for (const QString &entry : found)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            matching.append(entry);
    return matching.isEmpty() ? exact : directory + QLatin1Char('/') + matching.first();
}

// These failures are made without a file and line, so the place goes into the text.
Failure NotReady(const QString &where, const QString &text)
{
    return Failure(FailureKind::Local, where + QStringLiteral(": ") + text);
}

// A folder the session writes into: it must be there and take new files.
void CheckFolder(QList<Failure> &problems, const QString &where, const QString &what, const QString &path,
                 const QString &why)
{
    // A folder that is missing gets one message and is not tested for access as well. Creating or
    // removing files in a folder takes both write and search permission, hence W_OK with X_OK.
    const QString native = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isDir())
        problems.append(NotReady(where, QStringLiteral("%1 %2 does not exist (or is not a folder)").arg(what, native)));
    else if (!Accessible(path, W_OK | X_OK))
        problems.append(NotReady(
            where,
            QStringLiteral("%1 %2 cannot be written by user %3 (%4)").arg(what, native, ProcessUserName(), why)));
}

// The export files waiting now, by what their row does with them: a single
// row reads its file (the folder's write access removes it), a multipart
// row also writes it, as it cuts the parts off its front.
void CheckExportFiles(const StationCore &s, const QString &exportDir, QList<Failure> &problems)
{
    // Problems reading export.cfg are reported by CheckExports, so this list is thrown away.
    QList<Failure> unused;
    const FileCheck file(s, QStringLiteral("export.cfg"), unused);
    if (!file.present())
        return;
    for (int row = 0; row < ExportRows; ++row) {
        const int first = 4 * row + 1;
        const QString name = file.line(first + 1).trimmed();
        if (name.isEmpty())
            continue;
        const QString path = FindInDirectory(exportDir, name);
        // No file means that nothing waits to be sent, which is normal.
        if (!QFileInfo(path).isFile())
            continue;
        // Only an exact "1" asks for write permission on the file itself; for other rows being
        // able to read it is enough here.
        const bool multipart = file.line(first + 3) == QStringLiteral("1");
        const QString where = QStringLiteral("export.cfg:%1").arg(first + 1);
        if (!Accessible(path, R_OK))
            problems.append(
                NotReady(where, QStringLiteral("the export file %1 cannot be read by user %2 (it needs read "
                                               "permission)")
                                    .arg(QDir::toNativeSeparators(path), ProcessUserName())));
        else if (multipart && !Accessible(path, W_OK))
            problems.append(
                NotReady(where, QStringLiteral("the export file %1 cannot be written by user %2 (a multipart "
                                               "row cuts its parts off the file: it needs write permission)")
                                    .arg(QDir::toNativeSeparators(path), ProcessUserName())));
    }
}

// Tests what the session needs from the disk now, as opposed to what the settings say. A setting
// already reported as wrong is skipped here, so one cause does not give two messages.
void CheckEnvironment(const StationCore &s, const ImportChoice &import, QList<Failure> &problems)
{
    if (!Accessible(s.AppDir, W_OK | X_OK))
        problems.append(NotReady(QStringLiteral("station directory"),
                                 QStringLiteral("%1 cannot be written by user %2")
                                     .arg(QDir::toNativeSeparators(s.AppDir), ProcessUserName())));
    QList<Failure> unreadable;
    const FileCheck main(s, QStringLiteral("zorvik.cfg"), unreadable);
    if (!main.present())
        return;
    const QString exportDir = main.line(LineOf(BbsDirectory::Export));
    const QString mailInDir = main.line(LineOf(BbsDirectory::MailIn));
    // A value too short to be a directory is reported by BbsDirectoryProblems.
    if (!BbsDirectoryProblem(BbsDirectory::Export, exportDir)) {
        CheckFolder(problems, QStringLiteral("zorvik.cfg:8"), QStringLiteral("the BBS's export directory"), exportDir,
                    QStringLiteral("ZORVIK locks the export files there and removes what it sent"));
        // CheckFolder has just reported a folder that is missing; looking for files in it would
        // add nothing.
        if (QFileInfo(exportDir).isDir())
            CheckExportFiles(s, exportDir, problems);
    }
    if (!BbsDirectoryProblem(BbsDirectory::MailIn, mailInDir))
        CheckFolder(problems, QStringLiteral("zorvik.cfg:9"), QStringLiteral("the BBS's MAIL.IN directory"), mailInDir,
                    QStringLiteral("ZORVIK puts MAIL.IN there"));
    // Only actions 0 and 1 put mail into this directory. An empty one was already reported by
    // CheckImport.
    if (import.action && (*import.action == 0 || *import.action == 1) && !import.directory.trimmed().isEmpty())
        CheckFolder(problems, QStringLiteral("import.cfg:3"), QStringLiteral("the import directory"), import.directory,
                    QStringLiteral("the import action puts the received mail there"));
}

// An export.cfg that cannot be read is the station's problem; what is wrong
// with one row (its flags, its destination, its group file) is that row's.
bool IsRowProblem(const Failure &problem)
{
    return (problem.file() == QStringLiteral("export.cfg") && problem.line() > 0) ||
           problem.file().endsWith(QStringLiteral(".grp"), Qt::CaseInsensitive);
}

} // namespace

// Puts the rows between zorvik.cfg's problems and the rest: zorvik.cfg:1 and import.cfg:2 with a
// row problem export.cfg:3 come out as zorvik.cfg:1, export.cfg:3, import.cfg:2.
QList<Failure> StationCheck::settings() const
{
    QList<Failure> all = stationWide;
    // zorvik.cfg comes first, export.cfg and its groups next, then the rest.
    qsizetype at = 0;
    // Counts only the unbroken run at the front, which works because CheckMain adds its problems
    // before the other checks do.
    while (at < all.size() && all.at(at).file() == QStringLiteral("zorvik.cfg"))
        ++at;
    for (const Failure &row : rows)
        all.insert(at++, row);
    return all;
}

// The mode in import.cfg decides when it is valid; when the file is absent or the mode is bad, the
// settings in memory do. The problems found on the way are dropped.
bool StationReceives(const StationCore &station, const ImportSettings &imports)
{
    QList<Failure> problems;
    return CheckImport(station, problems).mode.value_or(PositionOf(imports.DownloadMode)) != 0;
}

namespace {

// The settings part of the check; `import` gets what import.cfg chose.
StationCheck CheckSettingsFiles(const StationCore &station, const ImportSettings &imports, ImportChoice &import)
{
    // Kept apart because import.cfg is checked first but its problems belong after those of
    // zorvik.cfg and export.cfg.
    QList<Failure> importProblems;
    import = CheckImport(station, importProblems);
    // A station that fetches nothing needs no POP server.
    const bool receives = import.mode.value_or(PositionOf(imports.DownloadMode)) != 0;
    QList<Failure> problems;
    CheckMain(station, problems, receives);
    CheckExports(station, problems);
    problems += importProblems;
    CheckExtra(station, problems);
    CheckReport(station, problems);
    CheckAutoDial(station, problems);
    CheckPartnersAndKey(station, problems);
    try {
        // Called only for the failure it raises when the environment holds a limit that cannot be
        // used.
        TimeLimitsFromEnvironment();
    } catch (const Failure &failure) {
        problems.append(failure);
    }
    StationCheck check;
    // Both lists keep the order in which the problems were found.
    for (const Failure &problem : problems)
        (IsRowProblem(problem) ? check.rows : check.stationWide).append(problem);
    return check;
}

} // namespace

// The settings files alone, without the BBS directories and the access rights that CheckStation
// adds.
QList<Failure> SettingsProblems(const StationCore &station, const ImportSettings &imports)
{
    ImportChoice import;
    return CheckSettingsFiles(station, imports, import).settings();
}

// The fullest of the checks: row, station-wide and environment problems, each in its own list, so
// a caller can treat them differently.
StationCheck CheckStation(const StationCore &station, const ImportSettings &imports)
{
    ImportChoice import;
    StationCheck check = CheckSettingsFiles(station, imports, import);
    // zorvik.cfg's BBS directories (lines 8 and 9) beside its other lines.
    qsizetype at = 0;
    while (at < check.stationWide.size() && check.stationWide.at(at).file() == QStringLiteral("zorvik.cfg"))
        ++at;
    for (const Failure &problem : BbsDirectoryProblems(station))
        check.stationWide.insert(at++, problem);
    CheckEnvironment(station, import, check.environment);
    return check;
}

QList<Failure> ExportRowProblems(const StationCore &station)
{
    // Only export.cfg and its group files hold a row's problems.
    QList<Failure> problems;
    CheckExports(station, problems);
    // Drops the problem of an export.cfg that cannot be read, which belongs to the whole station.
    problems.removeIf([](const Failure &problem) { return !IsRowProblem(problem); });
    return problems;
}

// Row problems are left out, so a bad export row alone gives no failure here. The first problem
// follows the order of the checks, with zorvik.cfg ahead of the others.
std::optional<Failure> CheckSettings(const StationCore &station, const ImportSettings &imports)
{
    ImportChoice import;
    const QList<Failure> problems = CheckSettingsFiles(station, imports, import).stationWide;
    if (problems.isEmpty())
        return std::nullopt;
    return problems.first();
}

QString BbsDirectoryName(BbsDirectory which)
{
    return which == BbsDirectory::MailIn ? QStringLiteral("mailin-DIR") : QStringLiteral("Export-DIR");
}

// Judges by length alone: "/a" is refused and "/bbs" passes. Whether the directory exists is
// tested by CheckFolder.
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

// When zorvik.cfg is absent its lines read as empty, so both directories are reported; when it is
// there but cannot be read, none is.
QList<Failure> BbsDirectoryProblems(const StationCore &station)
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
