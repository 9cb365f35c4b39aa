/*
 * Reads and writes import.cfg and answers whether push can run. Reading checks the numbers first
 * and assigns the fields afterwards, so a refused line leaves the settings untouched. Both forms
 * of saving end in the one that takes a whole ImportSettings, which writes the file and then takes
 * the values over in memory. The push functions combine the import settings with the dial-up
 * settings and read the status file a running watch leaves.
 */
#include "config/ImportSettings.h"

#include "config/SettingsFile.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/Station.h"
#include "core/TextFile.h"
#include "platform/Failure.h"

#include <QDateTime>
#include <QFileInfo>

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("import.cfg");

// A file that ends before a number gives 0 for it.
int NumberAt(const QStringList &lines, int index)
{
    // The index counts from 0, the line named in an error from 1.
    const QString text = LineAt(lines, index);
    return text.trimmed().isEmpty() ? 0 : ParseWholeNumber(text, FileName, index + 1);
}

// 0, 1 or nothing (0).
int ChoiceAt(const QStringList &lines, int index, const QString &what)
{
    const int value = NumberAt(lines, index);
    if (value != 0 && value != 1)
        throw Failure::settings(FileName, index + 1,
                                QStringLiteral("expected %1, found \"%2\"").arg(what, LineAt(lines, index)));
    return value;
}

} // namespace

void ReadImportSettings(StationCore &station, ImportSettings &import, bool announce)
{
    const std::optional<QStringList> file =
        ReadSettingsFile(station, FileName, announce ? QStringLiteral("Reading Import Config-file") : QString());
    if (!file)
        return;
    const QStringList &lines = *file;
    // Every number is checked before anything changes.
    const int downloadMode = NumberAt(lines, 0);
    // These two are not held to a range: a number no list entry has is kept as read and matches
    // none of the named choices.
    const int importAction = NumberAt(lines, 1);
    const int protocol = ChoiceAt(lines, 3, QStringLiteral("0 (POP3) or 1 (IMAP)"));
    const int push = ChoiceAt(lines, 6, QStringLiteral("0 or 1"));
    import.DownloadMode = ChoiceAtPosition<DownloadChoice>(downloadMode);
    import.ImportAction = ChoiceAtPosition<ImportActionChoice>(importAction);
    import.ImportDir = LineAt(lines, 2);
    import.ImportProtocol = ChoiceAtPosition<MailProtocol>(protocol);
    import.ImportFolder = LineAt(lines, 4).trimmed();
    import.ImportKeepFolder = LineAt(lines, 5).trimmed();
    import.PushOn = push == 1;
    station.view.settingsChanged(Page::Import);
}

void SaveImportSettings(StationCore &station, ImportSettings &import, DownloadChoice downloadMode,
                        ImportActionChoice importAction, const QString &importDir)
{
    // Starting from a copy of the current settings carries the protocol, the folders and push
    // through unchanged.
    ImportSettings settings = import;
    settings.DownloadMode = downloadMode;
    settings.ImportAction = importAction;
    settings.ImportDir = importDir;
    SaveImportSettings(station, import, settings);
}

void SaveImportSettings(StationCore &station, ImportSettings &import, const ImportSettings &settings)
{
    QStringList lines{QString::number(PositionOf(settings.DownloadMode)),
                      QString::number(PositionOf(settings.ImportAction)), settings.ImportDir};
    if (settings.ImportProtocol != MailProtocol::Pop3 || !settings.ImportFolder.isEmpty() ||
        !settings.ImportKeepFolder.isEmpty() || settings.PushOn)
        lines << QString::number(PositionOf(settings.ImportProtocol)) << settings.ImportFolder
              << settings.ImportKeepFolder << QString::number(settings.PushOn ? 1 : 0);
    // The settings in memory change only after the write call has returned.
    WriteSettingsFile(station, FileName, lines);
    import = settings;
}

QString PushStatusPath(const StationCore &station)
{
    return station.inAppDir(QStringLiteral("push.status"));
}

QStringList ReadPushStatus(const StationCore &station)
{
    const QString path = PushStatusPath(station);
    const QFileInfo info(path);
    // Renewed every few seconds while the watches run.
    if (!info.exists() || info.lastModified().secsTo(QDateTime::currentDateTime()) > 60)
        return {};
    try {
        return ReadTextLines(path);
    } catch (const Failure &) {
        // The file can vanish or be locked between the check and the read; that counts as no
        // status.
        return {};
    }
}

bool PushPossible(const AutoDialSettings &autoDial)
{
    // Only a station with AutoDialOn set and PermanentLink unset is ruled out; with AutoDialOn
    // off, PermanentLink does not matter.
    return !(autoDial.AutoDialOn && !autoDial.PermanentLink);
}

bool PushActive(const ImportSettings &imports, const AutoDialSettings &autoDial)
{
    return imports.PushOn && PushPossible(autoDial);
}

} // namespace zorvik
