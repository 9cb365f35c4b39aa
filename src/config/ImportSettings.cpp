#include "config/ImportSettings.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/Station.h"
#include "core/TextFile.h"

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("import.cfg");

// A file that ends before a number gives 0 for it.
int NumberAt(const QStringList &lines, int index)
{
    const QString text = LineAt(lines, index);
    return text.trimmed().isEmpty() ? 0 : ParseWholeNumber(text, FileName, index + 1);
}

} // namespace

void ReadImportSettings(Station &station)
{
    const QString path = station.inAppDir(FileName);
    if (!FileReadable(path))
        return;
    WriteLog(station, QStringLiteral("Reading Import Config-file"));
    const QStringList lines = ReadTextLines(path);
    // Both numbers are checked before anything changes.
    const int downloadMode = NumberAt(lines, 0);
    const int importAction = NumberAt(lines, 1);
    station.DownloadMode = downloadMode;
    station.ImportAction = importAction;
    station.ImportDir = LineAt(lines, 2);
    station.view.settingsChanged(Page::Import);
}

void SaveImportSettings(Station &station, int downloadMode, int importAction, const QString &importDir)
{
    station.ImportDir = importDir;
    WriteTextLines(station.inAppDir(FileName),
                   {QString::number(downloadMode), QString::number(importAction), importDir});
    station.DownloadMode = downloadMode;
    station.ImportAction = importAction;
}

} // namespace zorvik
