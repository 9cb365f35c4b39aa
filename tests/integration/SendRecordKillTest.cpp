#include "StackStation.h"
#include "config/ExportTable.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Runs `zorvik SEND` in the station as cron would; with killAtRename the
// process dies at the first rename onto a path ending so. Returns the exit
// status, -1 when it was killed.
int Send(const QString &root, const QString &home, const QString &killAtRename = QString())
{
    QProcess process;
    QProcessEnvironment env = WindowlessEnvironment(home);
    if (!killAtRename.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZORVIK_KILL_AT_RENAME));
        env.insert(QStringLiteral("ZORVIK_KILL_AT_RENAME"), killAtRename);
        // A sanitized build: the preloaded library comes before the sanitizer's runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(root);
    process.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("SEND")});
    process.waitForFinished(120000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int Holding(const QList<QByteArray> &mails, const QByteArray &text)
{
    int n = 0;
    for (const QByteArray &mail : mails)
        n += mail.contains(text) ? 1 : 0;
    return n;
}

} // namespace

// The server accepted the first archive and the send record is written whole
// and synced; the station dies at the record's rename. The next session
// takes the record, finishes that archive without sending it again and sends
// the other one: the partner gets each archive once.
TEST(SendRecordKill, AKillAtTheSendRecordsRenameSendsNothingTwice)
{
    // Without CHUNKING each accepted message's record is written whole and put
    // in place by a rename before the next message goes.
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw")}, false, QString(), false);
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    QTemporaryDir home;
    const QString root = home.filePath(QStringLiteral("A"));
    RecordingView view;
    Station station(view);
    SetUpStackStation(station, root, QStringLiteral("A"), QStringLiteral("alice"), stack);
    ExportGridTexts grid;
    grid[0] = {QStringLiteral("gate.out"), QStringLiteral("bob@localhost")};
    grid[1] = {QStringLiteral("news.out"), QStringLiteral("bob@localhost")};
    station.ExportTable[0] = {QStringLiteral("1"), grid[0].file, grid[0].destination, QStringLiteral("0")};
    station.ExportTable[1] = {QStringLiteral("1"), grid[1].file, grid[1].destination, QStringLiteral("0")};
    WriteExportCfg(station, station, grid);
    WriteStationFile(root, QStringLiteral("exp/gate.out"), "SP ZX2 @ ZX2BBS < ZX1 $GATE1\r\nOne\r\nbody\r\n/EX\r\n");
    WriteStationFile(root, QStringLiteral("exp/news.out"), "SB ALL @ WW < ZX1 $NEWS1\r\nTwo\r\nbody\r\n/EX\r\n");
    const QString data = home.filePath(QStringLiteral("data"));

    ASSERT_EQ(Send(root, data, QStringLiteral("/send.journal")), -1) << "killed at the record's rename";
    ASSERT_TRUE(QFile::exists(root + QStringLiteral("/.zorvik-tmp.send.journal"))) << "the record before its rename";
    ASSERT_FALSE(QFile::exists(root + QStringLiteral("/send.journal")));
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 1)) << "the server accepted the first archive";

    EXPECT_EQ(Send(root, data), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 2));
    // Time for a second copy to arrive, were one sent.
    QThread::msleep(1500);
    const QList<QByteArray> mails = stack.messages(QStringLiteral("bob"));
    EXPECT_EQ(mails.size(), 2);
    EXPECT_EQ(Holding(mails, "gate.zip"), 1);
    EXPECT_EQ(Holding(mails, "news.zip"), 1);
    const QByteArray log = ReadStationFile(root, QStringLiteral("zorvik.log"));
    EXPECT_TRUE(log.contains("it is the send record now")) << log.toStdString();
    EXPECT_FALSE(log.contains("Recovery: removing the unfinished file")) << log.toStdString();
    EXPECT_EQ(log.count("Sending message with file : gate.out"), 1);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/gate.zip")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/exp/gate.out")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/.zorvik-tmp.send.journal")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/send.journal")));
}
