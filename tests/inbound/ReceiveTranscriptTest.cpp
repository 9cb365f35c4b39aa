#include "MailFixtures.h"
#include "core/DurableBatch.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/SeenList.h"
#include "support/KillAtSyncPoint.h"
#include "support/ScriptedConnections.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

using namespace zorvik;
using namespace zorvik::test;
using zorvik::test::KilledAtSyncPoint;

namespace {

const QByteArray First = FixtureMail("ZORVIK - EXPORTFILE - one", "Hello", {{"filename=\"gate.zip\"", "PK-one"}});
const QByteArray Second = FixtureMail("ZORVIK - EXPORTFILE - two", "Again", {{"filename=\"fwd.zip\"", "PK-two"}});

// A station that fetches as alice from pop.test through scripted connections:
// the whole receive stage runs by transcript, with no server and no socket.
struct TranscriptStation : TestStation {
    ScriptedConnections connections;
    TranscriptStation()
    {
        QDir().mkpath(path(QStringLiteral("mes")));
        QDir().mkpath(path(QStringLiteral("atm")));
        Station &s = station;
        s.connections = &connections;
        s.PopHost = QStringLiteral("pop.test");
        s.PopPort = QStringLiteral("110");
        s.UserId = QStringLiteral("alice");
        s.Password = QStringLiteral("secret-pw");
        s.SysopCall = QStringLiteral("ZX1ABC");
        s.BbsCall = QStringLiteral("ZX3ABC");
        s.DownloadMode = DownloadChoice::AllMail;
    }
    QStringList files(const char *folder) const
    {
        return QDir(path(QLatin1String(folder))).entryList(QDir::Files, QDir::Name);
    }
};

// The server's side of a RETR: +OK, the message's lines, the closing dot.
QStringList Retrieved(const QByteArray &mail)
{
    QStringList lines{QStringLiteral("S: +OK %1 octets").arg(mail.size())};
    QList<QByteArray> body = mail.split('\n');
    if (body.last().isEmpty())
        body.removeLast();
    for (QByteArray line : body) {
        line.chop(line.endsWith('\r') ? 1 : 0);
        lines.append(QStringLiteral("S: ") + QString::fromLatin1(line.startsWith('.') ? "." + line : line));
    }
    lines.append(QStringLiteral("S: ."));
    return lines;
}

const QStringList Capa{"C: CAPA", "S: +OK", "S: TOP", "S: UIDL", "S: ."};

// STAT, what the server offers (CAPA), the ids (UIDL) and the sizes (LIST).
QStringList Fetching(const QList<QByteArray> &mails)
{
    QStringList lines{"C: STAT", QStringLiteral("S: +OK %1 900").arg(mails.size())};
    lines << Capa << "C: UIDL"
          << "S: +OK";
    for (int n = 1; n <= mails.size(); ++n)
        lines.append(QStringLiteral("S: %1 uid-%1").arg(n));
    lines << "S: ."
          << "C: LIST"
          << "S: +OK";
    for (int n = 1; n <= mails.size(); ++n)
        lines.append(QStringLiteral("S: %1 %2").arg(n).arg(mails.at(n - 1).size()));
    return lines << "S: .";
}

QStringList Login()
{
    return {"C: <open>", "S: +OK pop.test ready", "C: USER alice", "S: +OK", "C: PASS secret-pw", "S: +OK logged in"};
}

} // namespace

// The messages of a fetch are made durable together, and only then deleted.
TEST(ReceiveTranscript, AWholeReceiveStageFetchesFilesAndDeletesTheMessagesOnceTheyAreSafe)
{
    TranscriptStation t;
    const QStringList script = Login() + Fetching({First, Second}) + QStringList{"C: RETR 1"} + Retrieved(First) +
                               QStringList{"C: RETR 2"} + Retrieved(Second) +
                               QStringList{"C: DELE 1", "S: +OK", "C: DELE 2", "S: +OK", "C: QUIT", "S: +OK bye"};
    t.connections.pop3.emplace_back(script);
    ReceiveSequence(t.station, t.station, t.session);

    EXPECT_EQ(t.connections.pop3.front().transcript, script);
    EXPECT_EQ(t.connections.pop3Opened, 1);
    EXPECT_EQ(t.files("atm"), (QStringList{"fwd.zip", "gate.zip"}));
    EXPECT_EQ(t.read(QStringLiteral("atm/gate.zip")), QByteArray("PK-one"));
    EXPECT_EQ(t.read(QStringLiteral("atm/fwd.zip")), QByteArray("PK-two"));
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "mes00002.txt", "totalmes.mes"}));
    EXPECT_EQ(t.session.SessionStatus, ExitDone) << t.session.SessionFailureText.toStdString();
    EXPECT_EQ(t.session.SessionReceived, 2);
}

// A server that falls silent in the middle of the second message: what came
// whole is kept (no DELE goes over a connection out of step), the second
// stays on the server, and the session ends temporary; the next session
// deletes the first as delivered without fetching it again and fetches the
// second. The wait is counted, not spent.
TEST(ReceiveTranscript, AServerSilentInTheSecondMessageKeepsItOnTheServer)
{
    TranscriptStation t;
    const QStringList second = Retrieved(Second);
    const QStringList script = Login() + Fetching({First, Second}) + QStringList{"C: RETR 1"} + Retrieved(First) +
                               QStringList{"C: RETR 2"} + second.mid(0, 8) + QStringList{"S: <silence>"};
    t.connections.pop3.emplace_back(script);
    EXPECT_THROW(ReceiveSequence(t.station, t.station, t.session), ProtocolError);

    const QStringList transcript = t.connections.pop3.front().transcript;
    EXPECT_EQ(transcript.mid(0, script.size() - 1), script.mid(0, script.size() - 1));
    EXPECT_TRUE(transcript.filter(QStringLiteral("C: DELE")).isEmpty())
        << transcript.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.files("atm"), QStringList{QStringLiteral("gate.zip")});
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "totalmes.mes"}));
    EXPECT_EQ(t.session.SessionStatus, ExitTemporary);
    EXPECT_TRUE(t.session.SessionFailureText.startsWith(QStringLiteral("POP3: Timed out after 60 s")))
        << t.session.SessionFailureText.toStdString();
    EXPECT_EQ(t.session.SessionReceived, 1);

    const QStringList next = Login() + Fetching({First, Second}) + QStringList{"C: DELE 1", "S: +OK", "C: RETR 2"} +
                             Retrieved(Second) + QStringList{"C: DELE 2", "S: +OK", "C: QUIT", "S: +OK bye"};
    t.connections.pop3.emplace_back(next);
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.connections.pop3.back().transcript, next);
    EXPECT_EQ(t.files("atm"), (QStringList{"fwd.zip", "gate.zip"}));
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "mes00002.txt", "totalmes.mes"}));
}

namespace {

// The session's side of each message after the login: RETR and its message.
QStringList Retrieving(const QList<QByteArray> &mails, int first, int last)
{
    QStringList lines;
    for (int n = first; n <= last; ++n)
        lines << QStringLiteral("C: RETR %1").arg(n) << Retrieved(mails.at(n - 1));
    return lines;
}

QStringList Deleting(int first, int last)
{
    QStringList lines;
    for (int n = first; n <= last; ++n)
        lines << QStringLiteral("C: DELE %1").arg(n) << QStringLiteral("S: +OK");
    return lines;
}

const QStringList Quit{"C: QUIT", "S: +OK bye"};

// Message n with an attachment of its own.
QList<QByteArray> Mailbox(int count)
{
    QList<QByteArray> mails;
    for (int n = 1; n <= count; ++n)
        mails.append(FixtureMail("ZORVIK - EXPORTFILE - " + QByteArray::number(n), "text",
                                 {{"filename=\"gate.zip\"", "PK-" + QByteArray::number(n)}}));
    return mails;
}

} // namespace

// At the batch's sync point every message is written and none has a name
// yet (their records are appended to totalmes.mes, which the pending
// records cut back), the seen-list holds a pending record for each and no
// DELE has gone out: a kill there can cost a message nothing.
TEST(ReceiveTranscript, NothingIsDeletedOrNamedBeforeTheBatchIsDurable)
{
    TranscriptStation t;
    const QList<QByteArray> mails = Mailbox(3);
    const QStringList script = Login() + Fetching(mails) + Retrieving(mails, 1, 3) + Deleting(1, 3) + Quit;
    t.connections.pop3.emplace_back(script);
    QStringList atSync;
    QStringList named;
    QByteArray seen;
    SetBatchSyncPoint([&] {
        atSync = t.connections.pop3.front().transcript;
        named = t.files("mes") + t.files("atm");
        seen = t.read(QStringLiteral("seen.list"));
    });
    ReceiveSequence(t.station, t.station, t.session);
    SetBatchSyncPoint({});

    EXPECT_EQ(t.connections.pop3.front().transcript, script);
    ASSERT_FALSE(atSync.isEmpty()) << "the batch was never synced";
    EXPECT_TRUE(atSync.filter(QStringLiteral("C: DELE")).isEmpty()) << atSync.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(atSync.contains(QStringLiteral("C: RETR 3"))) << "one sync for the whole fetch";
    EXPECT_EQ(named, QStringList{QStringLiteral("totalmes.mes")});
    EXPECT_EQ(seen.count("\nP ") + (seen.startsWith("P ") ? 1 : 0), 3) << seen.toStdString();
    EXPECT_EQ(seen.count("D "), 0) << seen.toStdString();
    EXPECT_EQ(t.files("atm"), (QStringList{"1gate.zip", "2gate.zip", "gate.zip"}));
    EXPECT_EQ(t.read(QStringLiteral("atm/2gate.zip")), QByteArray("PK-3"));
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "mes00002.txt", "mes00003.txt", "totalmes.mes"}));
    EXPECT_EQ(t.read(QStringLiteral("mes/totalmes.mes")).count("\r\n/EX\r\n"), 3);
}

// A kill at a batch's sync point: the messages of that batch are neither
// named nor deleted; those of the batches before are delivered and deleted.
// The next session removes what the kill left, deletes the delivered ones
// without fetching them, fetches the rest: every message once. A batch
// holds at most 256 files, so 150 messages of two files each make two.
TEST(ReceiveTranscript, AKillBeforeABatchSyncDeletesNothingOfItAndTheNextSessionDeliversEachMessageOnce)
{
    const struct {
        int count;
        int killedAt; // the n-th sync point
        int delivered;
    } rows[] = {{2, 1, 0}, {150, 2, 128}};
    for (const auto &row : rows) {
        TranscriptStation t;
        const QList<QByteArray> mails = Mailbox(row.count);
        QStringList first = Login() + Fetching(mails);
        if (row.delivered > 0)
            first += Retrieving(mails, 1, row.delivered) + Deleting(1, row.delivered);
        first += Retrieving(mails, row.delivered + 1, row.count) + Deleting(row.delivered + 1, row.count) + Quit;
        t.connections.pop3.emplace_back(first);
        ASSERT_TRUE(KilledAtSyncPoint([&t] { ReceiveSequence(t.station, t.station, t.session); }, row.killedAt))
            << row.count;

        EXPECT_EQ(t.files("mes").filter(QStringLiteral("mes0")).size(), row.delivered)
            << row.count << ": only batches synced have names";
        EXPECT_EQ(t.files("atm").size(), row.delivered) << row.count;
        const QByteArray seen = t.read(QStringLiteral("seen.list"));
        EXPECT_EQ(seen.count("D U%20"), row.delivered) << row.count;

        EXPECT_TRUE(SeenList::RollBackPending(t.station, SeenListPath(t.station))) << row.count;
        const QStringList next = Login() + Fetching(mails) + Deleting(1, row.delivered) +
                                 Retrieving(mails, row.delivered + 1, row.count) +
                                 Deleting(row.delivered + 1, row.count) + Quit;
        t.connections.pop3Opened = 1; // the child used the first script
        t.connections.pop3.emplace_back(next);
        ReceiveSequence(t.station, t.station, t.session);
        EXPECT_EQ(t.connections.pop3.back().transcript, next) << row.count;

        EXPECT_EQ(t.files("mes").size(), row.count + 1) << row.count;
        EXPECT_EQ(t.read(QStringLiteral("mes/totalmes.mes")).count("\r\n/EX\r\n"), row.count) << row.count;
        QSet<QByteArray> contents;
        for (const QString &name : t.files("atm"))
            contents.insert(t.read(QStringLiteral("atm/") + name));
        EXPECT_EQ(t.files("atm").size(), row.count) << row.count;
        EXPECT_EQ(contents.size(), row.count) << row.count << ": each attachment once";
        EXPECT_EQ(QDir(t.path(QStringLiteral("mes"))).entryList(QDir::Hidden | QDir::Files).size(), row.count + 1)
            << row.count << ": no temporary left";
    }
}

// A later session whose ids name only messages that stay on the server
// (not ours, set aside) asks for no sizes: no LIST goes out. One message to
// delete or to fetch, and LIST is asked for and checked before any id is
// believed.
TEST(ReceiveTranscript, LaterSessionsAskForTheSizesOnlyWhereAMessageIsToBeDeletedOrFetched)
{
    const QList<QByteArray> mails{First, Second};
    QStringList ids{"C: STAT", "S: +OK 2 900"};
    ids << Capa << "C: UIDL"
        << "S: +OK"
        << "S: 1 uid-1"
        << "S: 2 uid-2"
        << "S: .";
    const QStringList sizes{"C: LIST", "S: +OK", QStringLiteral("S: 1 %1").arg(First.size()),
                            QStringLiteral("S: 2 %1").arg(Second.size()), "S: ."};
    const struct {
        const char *name;
        QByteArray seen;
        QStringList after; // the dialogue after UIDL
    } rows[] = {
        {"both not ours", "N U%20uid-1\nN U%20uid-2\n", Quit},
        {"one not ours, one set aside", "N U%20uid-1\nS U%20uid-2 too%20large\n", Quit},
        {"one delivered before", "N U%20uid-1\nD U%20uid-2\n", sizes + Deleting(2, 2) + Quit},
        {"one new", "N U%20uid-1\n", sizes + Retrieving(mails, 2, 2) + Deleting(2, 2) + Quit},
    };
    for (const auto &row : rows) {
        TranscriptStation t;
        t.write(QStringLiteral("seen.list"), row.seen);
        const QStringList script = Login() + ids + row.after;
        t.connections.pop3.emplace_back(script);
        ReceiveSequence(t.station, t.station, t.session);
        EXPECT_EQ(t.connections.pop3.front().transcript, script) << row.name;
        EXPECT_EQ(t.session.SessionStatus, ExitDone) << row.name << ": " << t.session.SessionFailureText.toStdString();
    }
}
