/*
 * Runs the station's batch file, shows the Status page and then reads four settings files into the
 * station. Because before.bat comes first, whatever it writes into a settings file already counts
 * for the session that follows.
 */
#include "session/SessionPreparation.h"

#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "config/Station.h"
#include "core/FileUtils.h"
#include "core/Log.h"

namespace zorvik {

void RunBatchFile(Station &s, const QString &name)
{
    if (!FileReadable(s.inAppDir(name)))
        return;
    WriteLog(s, QStringLiteral("Starting ") + name);
    RunProgram(s, name);
}

void ReadSessionSettings(Station &s)
{
    ReadAutoDialCfg(s, s);
    ReadMainSettings(s, s);
    ReadExportCfg(s, s);
    ReadReportSettings(s, s);
}

void PrepareSession(Station &s)
{
    RunBatchFile(s, QStringLiteral("before.bat"));
    s.view.showPage(Page::Status);
    ReadSessionSettings(s);
}

} // namespace zorvik
