#include "MailFixtures.h"
#include "inbound/ReceiveSequence.h"
#include "support/ScriptedConnections.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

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
        s.DownloadMode = 1;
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

// STAT, the sizes (LIST), what the server offers (CAPA) and the ids (UIDL).
QStringList Fetching(const QList<QByteArray> &mails)
{
    QStringList lines{"C: STAT", QStringLiteral("S: +OK %1 900").arg(mails.size()), "C: LIST", "S: +OK"};
    for (int n = 1; n <= mails.size(); ++n)
        lines.append(QStringLiteral("S: %1 %2").arg(n).arg(mails.at(n - 1).size()));
    lines << "S: ." << Capa << "C: UIDL"
          << "S: +OK";
    for (int n = 1; n <= mails.size(); ++n)
        lines.append(QStringLiteral("S: %1 uid-%1").arg(n));
    return lines << "S: .";
}

QStringList Login()
{
    return {"C: <open>", "S: +OK pop.test ready", "C: USER alice", "S: +OK", "C: PASS secret-pw", "S: +OK logged in"};
}

} // namespace

TEST(ReceiveTranscript, AWholeReceiveStageFetchesFilesAndDeletesEachMessageOnceItIsSafe)
{
    TranscriptStation t;
    const QStringList script = Login() + Fetching({First, Second}) + QStringList{"C: RETR 1"} + Retrieved(First) +
                               QStringList{"C: DELE 1", "S: +OK", "C: RETR 2"} + Retrieved(Second) +
                               QStringList{"C: DELE 2", "S: +OK", "C: QUIT", "S: +OK bye"};
    t.connections.pop3.emplace_back(script);
    ReceiveSequence(t.station, t.session);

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
// whole is kept and deleted, the second stays on the server for the next
// session, and the session ends temporary. The wait is counted, not spent.
TEST(ReceiveTranscript, AServerSilentInTheSecondMessageKeepsItOnTheServer)
{
    TranscriptStation t;
    const QStringList second = Retrieved(Second);
    const QStringList script = Login() + Fetching({First, Second}) + QStringList{"C: RETR 1"} + Retrieved(First) +
                               QStringList{"C: DELE 1", "S: +OK", "C: RETR 2"} + second.mid(0, 8) +
                               QStringList{"S: <silence>"};
    t.connections.pop3.emplace_back(script);
    EXPECT_THROW(ReceiveSequence(t.station, t.session), ProtocolError);

    const QStringList transcript = t.connections.pop3.front().transcript;
    EXPECT_EQ(transcript.mid(0, script.size() - 1), script.mid(0, script.size() - 1));
    EXPECT_FALSE(transcript.contains(QStringLiteral("C: DELE 2"))) << transcript.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.files("atm"), QStringList{QStringLiteral("gate.zip")});
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "totalmes.mes"}));
    EXPECT_EQ(t.session.SessionStatus, ExitTemporary);
    EXPECT_TRUE(t.session.SessionFailureText.startsWith(QStringLiteral("POP3: Timed out after 60 s")))
        << t.session.SessionFailureText.toStdString();
    EXPECT_EQ(t.session.SessionReceived, 1);
}
