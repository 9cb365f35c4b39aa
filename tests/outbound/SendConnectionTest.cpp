#include "SendStation.h"
#include "outbound/SendConnection.h"
#include "outbound/SendSequences.h"
#include "outbound/ZipPackaging.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using zorvik::test::ScriptedTransport;
using zorvik::test::SendStation;

namespace {

// A session's single and multipart archives over one connection of the
// scripted transport: the dialogue as it went, and what the log says.
struct OneConnection {
    QStringList transcript, memo;
    QStringList left; // archives still in the station directory
};

OneConnection SendBothKinds(const QStringList &script)
{
    SendStation t;
    t.single(0, QStringLiteral("a.out"), QStringLiteral("b@x.org"), "a\r\n/EX\r\n");
    t.station.ExportTable[1] = {QStringLiteral("1"), QStringLiteral("FWD"), QStringLiteral("c@x.org"),
                                QStringLiteral("1")};
    for (const char *part : {"FWD_1", "FWD_2"}) {
        t.write(QStringLiteral("mpart/") + QLatin1String(part), "part\r\n/EX\r\n");
        t.write(QLatin1String(part) + QStringLiteral(".zip"), "zip");
    }
    CreateZips(t.station, t.station, t.session);
    t.station.SmtpHost = QStringLiteral("mx.test");
    t.station.SmtpPort = QStringLiteral("25");
    ScriptedTransport transport(script);
    {
        SendConnection connection(t.station, transport);
        SendSingle(t.station, t.station, t.session, connection);
        SendMultipart(t.station, t.station, t.session, connection);
        connection.quit();
    }
    OneConnection o{transport.transcript, {}, {}};
    for (const QString &line : t.view.memo)
        o.memo.append(QString(line).replace(t.station.AppDir, QStringLiteral("<station>")));
    o.left = QDir(t.station.AppDir).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    return o;
}

QStringList Envelope(const char *to, bool pipelining)
{
    const QStringList commands{"C: RSET", "C: MAIL FROM:<zx1abc@example.org>",
                               QStringLiteral("C: RCPT TO:<%1>").arg(QLatin1String(to)), "C: DATA"};
    const QStringList replies{"S: 250 2.0.0 Ok", "S: 250 2.1.0 Ok", "S: 250 2.1.5 Ok",
                              "S: 354 End data with <CR><LF>.<CR><LF>"};
    QStringList lines;
    if (pipelining)
        return commands + replies;
    for (qsizetype i = 0; i < commands.size(); ++i)
        lines << commands[i] << replies[i];
    return lines;
}

QStringList BothKindsScript(bool pipelining)
{
    QStringList script{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: 250-mx.test"};
    if (pipelining)
        script << "S: 250-PIPELINING";
    script << "S: 250 8BITMIME";
    for (const char *to : {"b@x.org", "c@x.org", "c@x.org"})
        script << Envelope(to, pipelining) << "C: <message>"
               << "S: 250 2.0.0 Ok: queued";
    script << "C: QUIT"
           << "S: 221 2.0.0 Bye";
    return script;
}

} // namespace

// One connection for the whole session: EHLO once, RSET before each message
// of either kind, QUIT once at the end; pipelined or not, the same messages
// go and the log says the same.
TEST(SendConnection, OneConnectionCarriesBothKindsPipelinedOrNot)
{
    QList<OneConnection> outcomes;
    for (const bool pipelining : {false, true}) {
        const QStringList script = BothKindsScript(pipelining);
        const OneConnection o = SendBothKinds(script);
        EXPECT_EQ(o.transcript, script) << pipelining;
        EXPECT_TRUE(o.left.isEmpty()) << o.left.join(QStringLiteral(" ")).toStdString();
        for (const char *line : {"Sending message with file : a.out", "Message with file : a.out delivered OK!",
                                 "Found Multipart file: FWD_1.zip", "Message with file : FWD_2 delivered OK!"})
            EXPECT_TRUE(o.memo.contains(QLatin1String(line))) << line;
        outcomes.append(o);
    }
    EXPECT_EQ(outcomes[0].memo, outcomes[1].memo);
}

// A refusal for good of one archive keeps the connection for the rest; a
// temporary failure drops it, and the next stage opens a new one.
TEST(SendConnection, ARefusalKeepsTheConnectionATemporaryFailureEndsIt)
{
    QStringList refusing{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: 250 mx.test"};
    refusing << "C: RSET"
             << "S: 250 Ok"
             << "C: MAIL FROM:<zx1abc@example.org>"
             << "S: 250 Ok"
             << "C: RCPT TO:<b@x.org>"
             << "S: 550 5.1.1 no such user";
    for (const char *to : {"c@x.org", "c@x.org"})
        refusing << Envelope(to, false) << "C: <message>"
                 << "S: 250 2.0.0 Ok: queued";
    refusing << "C: QUIT"
             << "S: 221 2.0.0 Bye";
    const OneConnection refused = SendBothKinds(refusing);
    EXPECT_EQ(refused.transcript, refusing);
    EXPECT_EQ(refused.left, QStringList{QStringLiteral("a.zip")});

    QStringList temporary{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: 250 mx.test"};
    temporary << "C: RSET"
              << "S: 250 Ok"
              << "C: MAIL FROM:<zx1abc@example.org>"
              << "S: 451 4.3.0 try later";
    temporary << "C: <open>"
              << "S: 220 mx.test ESMTP"
              << "C: EHLO zx1abc"
              << "S: 250 mx.test";
    temporary << Envelope("c@x.org", false) << "C: <message>"
              << "S: 421 4.4.2 closing";
    const OneConnection failed = SendBothKinds(temporary);
    EXPECT_EQ(failed.transcript, temporary);
    EXPECT_EQ(failed.left, (QStringList{"FWD_1.zip", "FWD_2.zip", "a.zip"}));
    EXPECT_EQ(failed.memo.filter(QStringLiteral("Exception Error!")),
              (QStringList{"SMTP Exception Error!", "SMTP MultiPart Exception Error!"}));
}

// The BBS wrote to the export file after it was packed (it did not wait for
// the lock): the sent archive did not carry that, so it stays in the file.
