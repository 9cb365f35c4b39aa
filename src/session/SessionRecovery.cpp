/*
 * Clears up after a session that broke off, before the stages of the next one run. Each step goes
 * by what lies on disk: temporaries, a MAIL.IN in flight, append journals, pending seen-list
 * entries, unpacked files and the send journal. The order counts, since a send record may still
 * sit in a temporary that the sweep would delete. At the end the log says what remains in the atm
 * and workdir2 folders.
 */
#include "session/SessionRecovery.h"

#include "core/AppendJournal.h"
#include "core/DurableFile.h"
#include "core/Log.h"
#include "core/WorkFolder.h"
#include "config/Station.h"
#include "inbound/ImportAttachments.h"
#include "inbound/MailInDelivery.h"
#include "inbound/SeenList.h"
#include "inbound/SysopReport.h"
#include "outbound/SendJournal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace zorvik {

namespace {

void RemoveTemporaries(Station &s, const QString &folder, bool recursive)
{
    // The import, export and MAIL.IN folders are settings and may be unset or gone; either way
    // there is nothing to sweep.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QDirIterator it(folder, {QStringLiteral(".zorvik-tmp.*")}, QDir::Files | QDir::Hidden | QDir::System,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        // The name pattern narrows the search, but IsOwnTemporary has the last word: a file that
        // merely matches the pattern stays.
        if (!IsOwnTemporary(path))
            continue;
        WriteLog(s, QStringLiteral("Recovery: removing the unfinished file ") + QDir::toNativeSeparators(path));
        QFile::remove(path);
    }
}

int CountFiles(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}

} // namespace

void RecoverInterruptedSession(Station &s, const RunningSession &session)
{
    EmptyWorkFolder(s);
    // Before the temporaries go: a send record a kill left whole before its
    // rename still says what the server accepted.
    AdoptWholeSendJournal(s);
    RemoveTemporaries(s, s.AppDir, false);
    for (const char *folder : {"atm", "mes", "mpart", "workdir1", "workdir2"})
        RemoveTemporaries(s, s.inAppDir(QString::fromLatin1(folder)), false);
    RemoveTemporaries(s, s.inAppDir(QStringLiteral("backup")), true);
    RemoveTemporaries(s, s.ImportDir, false);
    // Of a lock file a session was killed while writing.
    RemoveTemporaries(s, s.ExportDir, false);
    RemoveTemporaries(s, s.MailInDir, false);

    // MAIL.IN on its way into the BBS's directory.
    RemoveUnfinishedMailIn(s, s);
    if (QFileInfo::exists(MailInInFlight(s))) {
        WriteLog(s, QStringLiteral(
                        "Recovery: %1 reached the BBS in an interrupted session; finishing its backup and removal")
                        .arg(QDir::toNativeSeparators(MailInInFlight(s))));
        FinishDelivered(s, s, session);
    }
    FinishAppend(s, MailInJournal(s));
    FinishAppend(s, ReportJournal(s));
    SeenList::RollBackPending(s, SeenListPath(s));
    RecoverUnpacked(s, s, session);
    CompleteJournalledSends(s, s, session);

    // Counted at the very end, because the steps above may still move files into workdir2 or take
    // archives out of atm. A missing folder counts as 0.
    const int atm = CountFiles(s.inAppDir(QStringLiteral("atm")));
    const int workdir2 = CountFiles(s.inAppDir(QStringLiteral("workdir2")));
    if (atm + workdir2 > 0)
        WriteLog(
            s, QStringLiteral("Recovery: %1 file(s) in ATM and %2 in WORKDIR2 from an earlier session go with this one")
                   .arg(atm)
                   .arg(workdir2));
}

} // namespace zorvik
