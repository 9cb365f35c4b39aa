#include "SendStation.h"
#include "outbound/SendConnection.h"
#include "outbound/SendJournal.h"
#include "outbound/SendSequences.h"
#include "outbound/SendSequencesQueue.h"
#include "outbound/ZipPackaging.h"
#include "support/MimeRead.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using zorvik::test::Parse;
using zorvik::test::ScriptedTransport;
using zorvik::test::SendStation;

namespace {

const char *const Files[] = {"a.out", "b.out", "c.out"};
const char *const To[] = {"b@x.org", "c@x.org", "d@x.org"};

QStringList Hello(bool chunking)
{
    QStringList lines{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: 250-mx.test", "S: 250-PIPELINING"};
    if (chunking)
        lines << "S: 250-CHUNKING";
    return lines << "S: 250 8BITMIME";
}

// The three messages' commands and chunks, all before the first reply.
QStringList Window()
{
    QStringList lines;
    for (const char *to : To)
        lines << "C: RSET"
              << "C: MAIL FROM:<zx1abc@example.org>" << QStringLiteral("C: RCPT TO:<%1>").arg(QLatin1String(to))
              << "C: BDAT <n> LAST"
              << "C: <chunk>";
    return lines;
}

QStringList Replies(const char *last = "S: 250 2.0.0 Ok: queued")
{
    return {"S: 250 2.0.0 Ok", "S: 250 2.1.0 Ok", "S: 250 2.1.5 Ok", QString::fromLatin1(last)};
}

const QStringList Quit{"C: QUIT", "S: 221 2.0.0 Bye"};

// Three single rows sent over the scripted transport.
struct ThreeRows {
    SendStation t;
    QByteArray archives[3];
    QStringList transcript;
    QList<QByteArray> chunks;

    ThreeRows()
    {
        for (int i = 0; i < 3; ++i)
            t.single(i, QString::fromLatin1(Files[i]), QString::fromLatin1(To[i]),
                     "SB ALL @ WW < A\r\nrow " + QByteArray::number(i) + "\r\n/EX\r\n");
        CreateZips(t.station, t.station, t.session);
        for (int i = 0; i < 3; ++i)
            archives[i] = t.read(QString::fromLatin1(Files[i]).replace(QStringLiteral(".out"), QStringLiteral(".zip")));
        t.station.SmtpHost = QStringLiteral("mx.test");
        t.station.SmtpPort = QStringLiteral("25");
    }
    void send(const QStringList &script)
    {
        ScriptedTransport transport(script);
        {
            SendConnection connection(t.station, transport);
            SendSingle(t.station, t.station, t.session, connection);
            connection.quit();
        }
        transcript = transport.transcript;
        chunks = transport.chunks;
    }
    QStringList left() const
    {
        return QDir(t.station.AppDir).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    }
    bool backedUp(const char *name) const
    {
        return QFileInfo::exists(t.session.BackupDir + QStringLiteral("/") + QLatin1String(name));
    }
};

} // namespace

// One round trip carries the whole window; every message is the one the
// server would have got by DATA, and each accepted one is finished.
TEST(SendWindow, EveryMessageGoesBeforeTheFirstReplyAndEachIsFinished)
{
    ThreeRows r;
    const QStringList script = Hello(true) + Window() + Replies() + Replies() + Replies() + Quit;
    r.send(script);
    EXPECT_EQ(r.transcript, script);
    ASSERT_EQ(r.chunks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto m = Parse(r.chunks[i]);
        EXPECT_EQ(m.to, QString::fromLatin1(To[i]));
        EXPECT_EQ(m.attachment, r.archives[i]) << i;
    }
    EXPECT_TRUE(r.left().isEmpty());
    for (const char *name : {"a.zip", "b.zip", "c.zip", "a.out", "b.out", "c.out"})
        EXPECT_TRUE(r.backedUp(name)) << name;
    EXPECT_EQ(r.t.view.memo.filter(QStringLiteral(" delivered OK!")).size(), 3);
    EXPECT_FALSE(r.t.exists(QStringLiteral("send.journal")));
    EXPECT_EQ(r.t.session.SessionStatus, ExitDone);
    EXPECT_EQ(r.t.session.SessionSent, 3);
}

// A refusal inside the window holds its own archive only; the messages
// before and after it are delivered and finished.
TEST(SendWindow, ARefusalInsideTheWindowHoldsItsOwnArchiveOnly)
{
    const struct {
        const char *reply;
        int status;
    } rows[] = {{"S: 552 5.3.4 too big", ExitFailed}, {"S: 452 4.3.1 full", ExitTemporary}};
    for (const auto &row : rows) {
        ThreeRows r;
        const QStringList script = Hello(true) + Window() + Replies() + Replies(row.reply) + Replies() + Quit;
        r.send(script);
        EXPECT_EQ(r.transcript.mid(0, script.size() - 2), script.mid(0, script.size() - 2)) << row.reply;
        EXPECT_EQ(r.left(), QStringList{QStringLiteral("b.zip")}) << row.reply;
        EXPECT_TRUE(r.backedUp("a.zip") && r.backedUp("c.zip")) << row.reply;
        EXPECT_TRUE(r.t.exists(QStringLiteral("exp/b.out"))) << row.reply;
        EXPECT_EQ(r.t.session.SessionStatus, row.status) << row.reply;
        EXPECT_EQ(r.t.session.SessionSent, 2) << row.reply;
        const QList<QueuedArchive> queue = ReadSendQueue(r.t.station.AppDir);
        ASSERT_EQ(queue.size(), 1) << row.reply;
        EXPECT_EQ(queue[0].archive, QStringLiteral("b.zip"));
        EXPECT_TRUE(queue[0].reply.contains(QString::fromLatin1(row.reply + 3))) << queue[0].reply.toStdString();
        EXPECT_FALSE(r.t.exists(QStringLiteral("send.journal")));
    }
}

// The connection drops inside the window: what was accepted before the drop
// is finished, every message whose reply did not arrive stays queued.
TEST(SendWindow, ADropInsideTheWindowKeepsEveryMessageWithoutItsReply)
{
    ThreeRows r;
    r.send(Hello(true) + Window() + Replies() + QStringList{"S: 250 2.0.0 Ok", "S: <drop>"});
    EXPECT_EQ(r.left(), (QStringList{"b.zip", "c.zip"}));
    EXPECT_TRUE(r.backedUp("a.zip") && r.backedUp("a.out"));
    EXPECT_FALSE(r.t.exists(QStringLiteral("exp/a.out")));
    EXPECT_TRUE(r.t.exists(QStringLiteral("exp/b.out")) && r.t.exists(QStringLiteral("exp/c.out")));
    EXPECT_EQ(r.t.session.SessionStatus, ExitTemporary);
    EXPECT_EQ(r.t.session.SessionSent, 1);
    EXPECT_FALSE(r.t.exists(QStringLiteral("send.journal")));
}

// Every accepted message is journalled, and the journal is on disk, before
// any archive is backed up: a backup that fails (a full disk, say) keeps the
// whole window in the journal, and the next session finishes it without
// sending anything again.
TEST(SendWindow, TheWindowIsJournalledBeforeAnyBackup)
{
    ThreeRows r;
    QDir().mkpath(r.t.session.BackupDir + QStringLiteral("/a.zip/in the way"));
    r.send(Hello(true) + Window() + Replies() + Replies() + Replies() + Quit);
    EXPECT_EQ(r.left(), (QStringList{"a.zip", "b.zip", "c.zip"}));
    const QByteArray journal = r.t.read(QStringLiteral("send.journal"));
    for (const char *name : {"a.zip ", "b.zip ", "c.zip "})
        EXPECT_TRUE(journal.contains(name)) << name << journal.toStdString();

    QDir(r.t.session.BackupDir + QStringLiteral("/a.zip")).removeRecursively();
    EXPECT_EQ(CompleteJournalledSends(r.t.station, r.t.station, r.t.session), 3);
    EXPECT_TRUE(r.left().isEmpty());
    EXPECT_FALSE(r.t.exists(QStringLiteral("send.journal")));
}

// Two rows whose export files share one archive name: the archive goes once,
// for the first row, as it does without a window.
TEST(SendWindow, AnArchiveTwoRowsShareGoesOnce)
{
    SendStation t;
    t.single(0, QStringLiteral("FWD.A"), QStringLiteral("b@x.org"), "a\r\n/EX\r\n");
    t.single(1, QStringLiteral("FWD.B"), QStringLiteral("c@x.org"), "b\r\n/EX\r\n");
    CreateZips(t.station, t.station, t.session);
    t.station.SmtpHost = QStringLiteral("mx.test");
    t.station.SmtpPort = QStringLiteral("25");
    const QStringList script = Hello(true) +
                               QStringList{"C: RSET", "C: MAIL FROM:<zx1abc@example.org>", "C: RCPT TO:<b@x.org>",
                                           "C: BDAT <n> LAST", "C: <chunk>"} +
                               Replies() + Quit;
    ScriptedTransport transport(script);
    {
        SendConnection connection(t.station, transport);
        SendSingle(t.station, t.station, t.session, connection);
        connection.quit();
    }
    EXPECT_EQ(transport.transcript, script);
    EXPECT_FALSE(t.exists(QStringLiteral("FWD.zip")));
    EXPECT_FALSE(t.exists(QStringLiteral("exp/FWD.A")));
    EXPECT_TRUE(t.exists(QStringLiteral("exp/FWD.B")));
}

// A server without CHUNKING gets today's dialogue, one message at a time.
TEST(SendWindow, WithoutChunkingEachMessageGoesByData)
{
    ThreeRows r;
    QStringList script = Hello(false);
    for (const char *to : To)
        script << "C: RSET"
               << "C: MAIL FROM:<zx1abc@example.org>" << QStringLiteral("C: RCPT TO:<%1>").arg(QLatin1String(to))
               << "C: DATA"
               << "S: 250 2.0.0 Ok"
               << "S: 250 2.1.0 Ok"
               << "S: 250 2.1.5 Ok"
               << "S: 354 End data with <CR><LF>.<CR><LF>"
               << "C: <message>"
               << "S: 250 2.0.0 Ok: queued";
    script << Quit;
    r.send(script);
    EXPECT_EQ(r.transcript, script);
    EXPECT_TRUE(r.chunks.isEmpty());
    EXPECT_TRUE(r.left().isEmpty());
    EXPECT_EQ(r.t.session.SessionSent, 3);
}
