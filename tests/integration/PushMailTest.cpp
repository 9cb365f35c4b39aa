/*
 * Runs two station daemons against one mail stack and follows an export file from A's exp folder
 * to B's in/mail.in. Each station is configured from the test process, then its daemon runs as a
 * separate program. The test drives the daemons by writing into the station directory and learns
 * the outcome from the status file, log, session history and mail file. Configuration must be
 * complete before start(), and both watches must report up before traffic is written.
 */
#include "StackStation.h"
#include "config/ExportTable.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "session/SessionHistory.h"
#include "support/MailStack.h"
#include "support/RecordingView.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station directory set up through the writers the tabs use, and its
// daemon: no display, the shared data folder for its key.
struct PushStation {
    // Members are built in this order: station's constructor takes view and secrets, so both must
    // stay declared ahead of it.
    QString root;
    RecordingView view;
    SodiumSecretStore secrets;
    Station station;
    QProcess daemon;

    PushStation(const QTemporaryDir &home, const QString &name, const QString &user, const MailStack &stack, bool imap)
        : root(home.filePath(name)),
          secrets(home.filePath(QStringLiteral("data/zorvik/secret.key"))),
          station(view, SystemClock::instance(), SystemShell::instance(), secrets)
    {
        SetUpStackStation(station, root, name, user, stack);
        // PopPort serves as the IMAP port too. SetUpStackStation has already saved the POP3 port,
        // so the main settings are saved again.
        if (imap) {
            station.PopPort = QString::number(stack.imapPort);
            SaveMainSettings(station, station);
        }
        ImportSettings import = station;
        import.ImportProtocol = imap ? MailProtocol::Imap : MailProtocol::Pop3;
        import.PushOn = true;
        SaveImportSettings(station, station, import);
        QProcessEnvironment env = WindowlessEnvironment(home.filePath(QStringLiteral("data")));
        // systemd sets this for processes whose output goes to the journal; inherited from the
        // test run it would be untrue here, where the output goes to a pipe.
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        daemon.setProcessEnvironment(env);
        daemon.setWorkingDirectory(root);
        daemon.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~PushStation()
    {
        // Stops the daemon while the members still exist, by request first and by kill after 20
        // seconds. The test declares its QTemporaryDir ahead of the stations, so the directory
        // outlives the daemon working in it.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(20000)) {
                daemon.kill();
                daemon.waitForFinished();
            }
        }
    }
    void start() { daemon.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("--daemon")}); }
    QByteArray read(const QString &relative) const { return ReadStationFile(root, relative); }
    void write(const QString &relative, const QByteArray &bytes) const { WriteStationFile(root, relative, bytes); }
    // Waits until the file holds the text.
    bool waitFor(const QString &relative, const QByteArray &text, int ms) const
    {
        QElapsedTimer timer;
        timer.start();
        // A missing file reads as empty, so one not yet created is simply waited for. The first
        // look comes before any time check.
        while (!read(relative).contains(text)) {
            if (timer.elapsed() > ms)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
};

} // namespace

// A writes its export file the way the BBS does, under its lock; with push
// on and the scheduler of both off, the traffic is in B's MAIL.IN without a
// scheduled session: A's export watch sent it, B's IDLE watch fetched it.
TEST(PushMail, AnExportFileWrittenAtAIsInTheMailInOfBWithoutAScheduledSession)
{
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    QTemporaryDir home;
    PushStation a(home, QStringLiteral("A"), QStringLiteral("alice"), stack, false);
    PushStation b(home, QStringLiteral("B"), QStringLiteral("bob"), stack, true);
    a.station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("gate.out"), QStringLiteral("bob@localhost"),
                                QStringLiteral("0")};
    ExportGridTexts grid;
    grid[0] = {QStringLiteral("gate.out"), QStringLiteral("bob@localhost")};
    WriteExportCfg(a.station, a.station, grid);
    a.start();
    b.start();
    ASSERT_TRUE(a.waitFor(QStringLiteral("push.status"), "Push send (export directory watch): up", 20000));
    const bool bUp = b.waitFor(QStringLiteral("push.status"), "Push receive (IMAP IDLE on INBOX): up", 20000);
    // No event loop runs here, so the daemon's output is collected only while a waitFor call of
    // QProcess runs.
    if (!bUp)
        b.daemon.waitForReadyRead(2000); // what it said on its way
    ASSERT_TRUE(bUp) << b.read(QStringLiteral("zorvik.log")).toStdString() << b.daemon.readAll().toStdString();

    const QByteArray gate = BbsFixture("02-basic-crlf.gate.out");
    // The lock goes in before the first half and comes out only after the second half is closed.
    // In any other order A could find a partial file without a lock.
    a.write(QStringLiteral("exp/gate.lck"), "1\r\n");
    a.write(QStringLiteral("exp/gate.out"), gate.left(gate.size() / 2));
    QThread::msleep(3000); // the BBS takes its time: its lock keeps the file
    EXPECT_EQ(ReadSessionHistory(a.root).size(), 0) << "no send while the BBS holds its lock";
    QFile out(a.root + QStringLiteral("/exp/gate.out"));
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(gate.mid(gate.size() / 2));
    out.close();
    QFile::remove(a.root + QStringLiteral("/exp/gate.lck"));

    ASSERT_TRUE(b.waitFor(QStringLiteral("in/mail.in"), "/EX", 60000))
        << a.read(QStringLiteral("zorvik.log")).toStdString();
    EXPECT_TRUE(b.read(QStringLiteral("in/mail.in")).startsWith(gate));
    const QList<SessionRecord> sent = ReadSessionHistory(a.root);
    // Exactly one session shows that the two writes to the export file led to a single send; the
    // assertion also guards first() against an empty list.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().text.startsWith(QStringLiteral("sent 1"))) << sent.first().text.toStdString();
    EXPECT_TRUE(a.read(QStringLiteral("zorvik.log")).contains("Push: traffic appeared, starting a send-only session"));
    EXPECT_TRUE(
        b.read(QStringLiteral("zorvik.log")).contains("Push: traffic appeared, starting a receive-only session"));
    EXPECT_TRUE(b.waitFor(QStringLiteral("push.status"), "last fired 2", 10000)) << "the status names when it fired";
}
