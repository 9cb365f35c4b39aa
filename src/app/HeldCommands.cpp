/*
 * Lists, releases and drops held mail from the command line. A release or a drop first goes
 * through FindHeld, which checks the ID against ReadHeldStatus and sets up the Station used for
 * paths and for the log. HeldFiles then collects the mail's files from held/, and the command
 * moves or deletes them one by one. RemoveFromHeldList runs after that, so a command that stops at
 * a file error leaves the mail's list entry in place and can be given again.
 */
#include "app/HeldCommands.h"

#include "app/ConsoleView.h"
#include "config/Station.h"
#include "core/Log.h"
#include "core/TextFile.h"
#include "session/StationStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace zorvik {

namespace {

const QString HeldFolderName = QStringLiteral("held");

void Say(std::FILE *stream, const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The held list without the entry of that ID; false when it holds none.
bool RemoveFromHeldList(const QString &stationDir, const QString &id)
{
    const QString path = stationDir + QLatin1Char('/') + HeldFolderName + QStringLiteral("/held.lst");
    if (!QFileInfo::exists(path))
        return false;
    QStringList kept;
    bool found = false;
    for (const QString &line : ReadTextLines(path)) {
        // The separator is part of the match, so ID 12 takes out a line ending in " | 12.eml" but
        // not one ending in " | 112.eml".
        if (line.trimmed().endsWith(QStringLiteral(" | ") + id + QStringLiteral(".eml"))) {
            found = true;
            continue;
        }
        kept.append(line);
    }
    // The list is rewritten only when an entry went out of it; otherwise the file on disk is not
    // touched.
    if (found)
        WriteTextLines(path, kept);
    return found;
}

// The files held/ keeps for a mail: ID.eml and its attachments "ID-N-name".
QStringList HeldFiles(const QString &folder, const QString &id, QStringList *attachments)
{
    QStringList files;
    // The pattern is wider than the mail: for ID 12 it also finds 123.eml and 123-1-a.txt. The two
    // tests below keep 12.eml and names that start with "12-", and drop the rest.
    for (const QString &name : QDir(folder).entryList({id + QStringLiteral("*")}, QDir::Files, QDir::Name)) {
        if (name == id + QStringLiteral(".eml")) {
            files.append(name);
        } else if (name.startsWith(id + QLatin1Char('-'))) {
            files.append(name);
            attachments->append(name);
        }
    }
    return files;
}

bool IsHeld(const QString &stationDir, const QString &id)
{
    for (const HeldStatus &mail : ReadHeldStatus(stationDir))
        if (mail.id == id)
            return true;
    return false;
}

// A name in atm/ that is still free: the attachment's own, else with the ID before it.
QString FreeName(const QString &atm, const QString &id, const QString &name)
{
    // Only the plain name is tested. If the name with the ID is taken as well, QFile::rename in
    // RunReleaseHeld refuses to overwrite it and the release stops there.
    if (!QFileInfo::exists(atm + QLatin1Char('/') + name))
        return name;
    return id + QLatin1Char('-') + name;
}

int RefuseUnknown(const QString &id)
{
    Say(stderr, QStringLiteral("zorvik: no held mail %1 (zorvik --held lists them)").arg(id));
    return ExitFailed;
}

// Where a release or a drop of a held mail happens: the station it logs in
// and the folder that holds the mail.
struct HeldPlace {
    // Members are built in the order of their declaration, so view has to stay above station,
    // which is constructed from it.
    explicit HeldPlace(const QString &stationDir)
        : station(view), folder(stationDir + QLatin1Char('/') + HeldFolderName)
    {
        station.AppDir = stationDir;
    }
    ConsoleView view{false, QStringLiteral("zorvik: ")};
    Station station;
    const QString folder;
};

// The held mail ID's place, or nothing (and the refusal said) when the
// station holds no mail of that ID.
std::unique_ptr<HeldPlace> FindHeld(const QString &stationDir, const QString &id)
{
    if (!IsHeld(stationDir, id)) {
        RefuseUnknown(id);
        return nullptr;
    }
    return std::make_unique<HeldPlace>(stationDir);
}

} // namespace

int RunHeldList(const QString &stationDir)
{
    const QList<HeldStatus> held = ReadHeldStatus(stationDir);
    if (held.isEmpty()) {
        Say(stdout, QStringLiteral("No held mail."));
        return ExitDone;
    }
    // One arg() call with all five texts fills the places in a single pass. With chained calls, a
    // subject that contains "%5" would be taken for a place to fill.
    for (const HeldStatus &mail : held)
        Say(stdout, QStringLiteral("%1  %2  from %3  \"%4\"  %5")
                        .arg(mail.id, mail.since, mail.from, mail.subject, mail.reason));
    Say(stdout, QStringLiteral("Take one in with --release ID, delete it with --drop ID."));
    return ExitDone;
}

int RunReleaseHeld(const QString &stationDir, const QString &id)
{
    const std::unique_ptr<HeldPlace> place = FindHeld(stationDir, id);
    if (!place)
        return ExitFailed;
    const QString atm = place->station.inAppDir(QStringLiteral("atm"));
    QStringList attachments;
    HeldFiles(place->folder, id, &attachments);
    // A mail without saved attachments has nothing to put into atm/, so it stays held and the
    // sysop is pointed to --drop.
    if (attachments.isEmpty()) {
        Say(stderr,
            QStringLiteral("zorvik: held mail %1 kept no attachment to take in; delete it with --drop %1").arg(id));
        return ExitFailed;
    }
    if (!QDir().mkpath(atm)) {
        Say(stderr, QStringLiteral("zorvik: cannot create %1").arg(QDir::toNativeSeparators(atm)));
        return ExitFailed;
    }
    for (const QString &name : attachments) {
        // Cuts off the ID and the number: "12-1-my-list.txt" gives "my-list.txt", as section()
        // counts from 0 and keeps later hyphens. This relies on an ID without a hyphen.
        const QString plain = name.section(QLatin1Char('-'), 2);
        const QString target = atm + QLatin1Char('/') + FreeName(atm, id, plain);
        // Files moved before a failure stay in atm/. A second --release finds only those still in
        // held/ and goes on with them.
        if (!QFile::rename(place->folder + QLatin1Char('/') + name, target)) {
            Say(stderr, QStringLiteral("zorvik: cannot move %1 to %2").arg(name, QDir::toNativeSeparators(target)));
            return ExitFailed;
        }
    }
    // The mail text goes only after each attachment has moved. The result is not checked, so a
    // leftover .eml does not stop the release.
    QFile::remove(place->folder + QLatin1Char('/') + id + QStringLiteral(".eml"));
    RemoveFromHeldList(stationDir, id);
    WriteMainLog(place->station,
                 QStringLiteral("RELEASED: held mail %1 taken in by the sysop: %2 attachment(s) put in %3 "
                                "for the next session")
                     .arg(id)
                     .arg(attachments.size())
                     .arg(QDir::toNativeSeparators(atm)));
    return ExitDone;
}

int RunDropHeld(const QString &stationDir, const QString &id)
{
    const std::unique_ptr<HeldPlace> place = FindHeld(stationDir, id);
    if (!place)
        return ExitFailed;
    QStringList attachments;
    // The list from HeldFiles holds the .eml as well as the attachments, so this one loop clears
    // them all. The separate attachment list is not needed here.
    for (const QString &name : HeldFiles(place->folder, id, &attachments)) {
        if (!QFile::remove(place->folder + QLatin1Char('/') + name)) {
            Say(stderr, QStringLiteral("zorvik: cannot delete %1")
                            .arg(QDir::toNativeSeparators(place->folder + QLatin1Char('/') + name)));
            return ExitFailed;
        }
    }
    RemoveFromHeldList(stationDir, id);
    WriteMainLog(place->station,
                 QStringLiteral("DROPPED: held mail %1 deleted by the sysop (the backup of the session that "
                                "held it keeps a copy while backups are kept)")
                     .arg(id));
    return ExitDone;
}

} // namespace zorvik
