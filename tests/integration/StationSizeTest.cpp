#include "StackStation.h"
#include "config/ExportTable.h"
#include "core/FileUtils.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"
#include "session/GoSession.h"
#include "session/SessionState.h"
#include "support/FakeClock.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The bytes under a folder, without the logs (which rotate at their own size).
qint64 SizeWithoutLogs(const QString &root)
{
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (!file.fileName().startsWith(QStringLiteral("zorvik.log")))
            total += file.size();
    }
    return total;
}

// Any desktop trash, the home one or a .Trash-UID at the top of a folder.
QStringList TrashFolders(const QStringList &roots)
{
    QStringList found;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QFileInfo(path).fileName();
            if (name.startsWith(QStringLiteral(".Trash")) || name == QStringLiteral("Trash"))
                found.append(path);
        }
    }
    return found;
}

// The bytes of each top-level entry, for a message that says what grew.
QString SizesByEntry(const QString &root)
{
    QStringList parts;
    for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        parts.append(QStringLiteral("%1=%2")
                         .arg(entry.fileName())
                         .arg(entry.isDir() ? SizeWithoutLogs(entry.filePath()) : entry.size()));
    return parts.join(QLatin1Char(' '));
}

} // namespace

// A station that sends the BBS's export file to its partner in every session,
// with the real desktop shell: a thousand sessions leave no trash anywhere,
// and what the station keeps stays the size backup retention gives it.
TEST(StationSize, AThousandSessionsLeaveNoTrashAndTheStationStaysTheSameSize)
{
    MailStack stack({QStringLiteral("gate:gate-pw"), QStringLiteral("partner:partner-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    QTemporaryDir home;
    const QByteArray dataBefore = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString previousDir = QDir::currentPath();
    {
        RecordingView view;
        FakeClock clock;
        SodiumSecretStore secrets(home.filePath(QStringLiteral("data/zorvik/secret.key")));
        Station station(view, clock, SystemShell::instance(), secrets);
        const QString root = home.filePath(QStringLiteral("gate"));
        SetUpStackStation(station, root, QStringLiteral("gate"), QStringLiteral("gate"), stack);
        SaveExtraSettings(station, 2, 500, MaxMessageMBDefault, MaxMessageMBDefault * 3 / 2);
        ExportGridTexts grid;
        station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("gate.out"), QStringLiteral("partner@localhost"),
                                  QStringLiteral("0")};
        grid[0] = {QStringLiteral("gate.out"), QStringLiteral("partner@localhost")};
        WriteExportCfg(station, station, grid);
        QDir::setCurrent(root);
        SessionState sessions;

        constexpr int Sessions = 1000;
        constexpr int SessionsADay = 40;
        qint64 settled = 0;
        qint64 largest = 0;
        QString settledParts;
        for (int n = 1; n <= Sessions; ++n) {
            if (n % SessionsADay == 0)
                clock.moment = clock.moment.addDays(1);
            WriteStationFile(root, QStringLiteral("exp/gate.out"),
                             "SP PARTNER @ WW < GATE $" + QByteArray::number(n) + "_GATE\r\nMessage " +
                                 QByteArray::number(n) + "\r\n" + QByteArray(2000, 'x') + "\r\n/EX\r\n");
            // The BBS imported the last session's MAIL.IN (its sysop report).
            QFile::remove(root + QStringLiteral("/in/mail.in"));
            const SessionOutcome outcome = GOClick(station, sessions);
            ASSERT_EQ(outcome, SessionOutcome::Completed)
                << "session " << n << ": "
                << view.memo.mid(view.memo.size() - 20).join(QLatin1Char('\n')).toStdString();
            view.memo.clear();
            const qint64 size = SizeWithoutLogs(root);
            // Backups are kept two days: from the fourth day on the station
            // is as big as it gets. The sixth day sets the mark (its largest,
            // just before a day's pruning), every day after must stay under it.
            if (n > 5 * SessionsADay && n <= 6 * SessionsADay) {
                if (size > settled)
                    settledParts = SizesByEntry(root);
                settled = std::max(settled, size);
            }
            if (n > 6 * SessionsADay)
                largest = std::max(largest, size);
        }
        EXPECT_TRUE(stack.waitForCount(QStringLiteral("partner"), Sessions));
        EXPECT_GT(settled, 0);
        EXPECT_LT(largest, settled + settled / 20) << "settled at " << settled << " bytes, grew to " << largest << "\n"
                                                   << settledParts.toStdString() << "\n"
                                                   << SizesByEntry(root).toStdString();
        EXPECT_EQ(TrashFolders({home.path()}), QStringList{});
        const qint64 logs = QFileInfo(root + QStringLiteral("/zorvik.log")).size() +
                            QFileInfo(root + QStringLiteral("/zorvik.log.1")).size();
        EXPECT_LT(logs, 2 * LogRotateBytes + 100'000);
        // Only the folders of the days kept are left.
        const QStringList backups = QDir(root + QStringLiteral("/backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList days;
        for (const QString &folder : backups)
            if (!days.contains(folder.left(5)))
                days.append(folder.left(5));
        EXPECT_LE(days.size(), 3) << days.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(backups.contains(QStringLiteral("06-05-01"))) << "the first day's backups are pruned";
    }
    QDir::setCurrent(previousDir);
    if (dataBefore.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataBefore);
}
