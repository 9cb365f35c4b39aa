/*
 * Plays the send stage against written transcripts in place of a server, with a whole dialogue
 * given as one list of lines. The station is built with two packed rows, a test joins Greeting,
 * Envelope and its own replies into a script and adds it to the connections, and SendSingle then
 * runs against it. The checks compare the recorded transcript with the script and look at files,
 * queue and session counters. The script has to be added before the send.
 */
#include "outbound/SendSequences.h"
#include "outbound/SendSequencesQueue.h"
#include "outbound/ZipPackaging.h"
#include "support/ScriptedConnections.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station that sends to mx.test through scripted connections: the whole
// send stage runs by transcript, with no server and no socket.
struct TranscriptStation : TestStation {
    ScriptedConnections connections;
    TranscriptStation()
    {
        station.connections = &connections;
        sendAs({.host = QStringLiteral("mx.test"),
                .port = QStringLiteral("25"),
                .userId = QStringLiteral("zx1abc"),
                .password = {},
                .userName = QStringLiteral("Velko Z"),
                .email = QStringLiteral("zx1abc@example.org")});
        for (const char *name : {"a.out", "c.out"})
            write(QStringLiteral("exp/") + QLatin1String(name), "SB ALL @ WW < A\r\nt\r\n/EX\r\n");
        station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("a.out"), QStringLiteral("b@x.org"),
                                  QStringLiteral("0")};
        station.ExportTable[1] = {QStringLiteral("1"), QStringLiteral("c.out"), QStringLiteral("c@x.org"),
                                  QStringLiteral("0")};
        // Packing happens here, so each test starts with a.zip and c.zip ready to send.
        CreateZips(station, station, session);
    }
};

// Lines marked C come from the client and lines marked S from the server. The server offers
// neither PIPELINING nor CHUNKING, so in Envelope each command is followed by its own reply.
const QStringList Greeting{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: 250-mx.test", "S: 250 8BITMIME"};

// Ends with the message and leaves out the reply to it, because that reply is what the tests vary:
// accepted or silence.
QStringList Envelope(const char *to)
{
    return {"C: RSET",
            "S: 250 2.0.0 Ok",
            "C: MAIL FROM:<zx1abc@example.org>",
            "S: 250 2.1.0 Ok",
            QStringLiteral("C: RCPT TO:<%1>").arg(QLatin1String(to)),
            "S: 250 2.1.5 Ok",
            "C: DATA",
            "S: 354 End data with <CR><LF>.<CR><LF>",
            "C: <message>"};
}

} // namespace

TEST(SendTranscript, AWholeSendStageDeliversEveryRowOverOneConnection)
{
    TranscriptStation t;
    const QStringList script = Greeting + Envelope("b@x.org") + QStringList{"S: 250 2.0.0 Ok: queued as 1"} +
                               Envelope("c@x.org") +
                               QStringList{"S: 250 2.0.0 Ok: queued as 2", "C: QUIT", "S: 221 2.0.0 Bye"};
    t.connections.smtp.emplace_back(script);
    SendSingle(t.station, t.station, t.session);

    // Full equality shows that the second message began with RSET on the same connection, without
    // a new greeting, and that nothing else was sent.
    EXPECT_EQ(t.connections.smtp.front().transcript, script);
    EXPECT_EQ(t.connections.smtpOpened, 1);
    for (const char *row : {"a", "c"}) {
        const QString name = QLatin1String(row);
        EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Message with file : %1.out delivered OK!").arg(name))) << row;
        EXPECT_FALSE(t.exists(name + QStringLiteral(".zip"))) << row;
        EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/") + name + QStringLiteral(".zip"))) << row;
    }
    EXPECT_EQ(t.session.SessionStatus, ExitDone) << t.session.SessionFailureText.toStdString();
    EXPECT_EQ(t.session.SessionSent, 2);
    EXPECT_TRUE(ReadSendQueue(t.station.AppDir).isEmpty());
}

// A server that says nothing after the first message's data: whether it took
// the message is not known, so the archive stays and is queued, the later row
// waits for the next session, and the session ends temporary. The wait is
// counted, not spent.
TEST(SendTranscript, AServerSilentAfterTheDataKeepsTheArchiveQueued)
{
    TranscriptStation t;
    const QStringList script = Greeting + Envelope("b@x.org") + QStringList{"S: <silence>"};
    t.connections.smtp.emplace_back(script);
    SendSingle(t.station, t.station, t.session);

    const QStringList transcript = t.connections.smtp.front().transcript;
    // The last script line, the silence, is left out of the comparison.
    EXPECT_EQ(transcript.mid(0, script.size() - 1), script.mid(0, script.size() - 1));
    EXPECT_EQ(t.session.SessionStatus, ExitTemporary);
    EXPECT_EQ(t.session.SessionSent, 0);
    EXPECT_TRUE(t.exists(QStringLiteral("a.zip")) && t.exists(QStringLiteral("exp/a.out")));
    EXPECT_TRUE(t.exists(QStringLiteral("c.zip")));
    const QList<QueuedArchive> queue = ReadSendQueue(t.station.AppDir);
    ASSERT_FALSE(queue.isEmpty());
    EXPECT_EQ(queue.first().archive, QStringLiteral("a.zip"));
    // No reply arrived, so the queue records the timeout instead.
    EXPECT_TRUE(queue.first().reply.contains(QStringLiteral("Timed out"))) << queue.first().reply.toStdString();
}
