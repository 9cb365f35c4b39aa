#include "platform/ProtocolError.h"
#include "platform/SmtpClient.h"
#include "support/QtPrinters.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace zorvik;
using zorvik::test::ScriptedServer;
using zorvik::test::SmtpScript;

namespace {

struct Recorder : SmtpEvents {
    QStringList events;
    void smtpConnected() override { events << QStringLiteral("connected"); }
    void smtpConnectionFailed() override { events << QStringLiteral("connection failed"); }
    void smtpDisconnected() override { events << QStringLiteral("disconnected"); }
    void smtpSendStart() override { events << QStringLiteral("send start"); }
    void smtpPacketSent(qint64 sent, qint64 total) override { events << QStringLiteral("sent %1/%2").arg(sent).arg(total); }
};

QString MessageFile(QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("m.eml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

SmtpSettings Local(quint16 port, int timeoutMs = 60000)
{
    SmtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.heloName = QStringLiteral("me");
    settings.timeoutMs = timeoutMs;
    return settings;
}

} // namespace

TEST(SmtpClient, DotStuffingAndTheClosingDot)
{
    ScriptedServer server("220 hi\r\n");
    SmtpScript script;
    script.attach(server);
    Recorder events;
    SmtpClient client(events);
    QTemporaryDir dir;
    client.connectToServer(Local(server.port()));
    client.send(QStringLiteral("a@b"), {QStringLiteral("c@d")}, MessageFile(dir, "Subject: x\r\n\r\n.one\r\n..two\r\nend"));
    client.quit();
    ASSERT_EQ(script.messages.size(), 1);
    EXPECT_EQ(script.messages[0], QByteArray("Subject: x\r\n\r\n.one\r\n..two\r\nend\r\n"));
    EXPECT_TRUE(server.received.contains("..one"));
    EXPECT_TRUE(server.received.contains("...two"));
    EXPECT_EQ(events.events, (QStringList{"connected", "send start", "sent 30/30", "disconnected"}));
}

TEST(SmtpClient, AServerThatNeverAnswersTimesOut)
{
    ScriptedServer server("220 hi\r\n");
    SmtpScript script;
    script.silentAfterData = true;
    script.attach(server);
    Recorder events;
    SmtpClient client(events);
    QTemporaryDir dir;
    client.connectToServer(Local(server.port(), 300));
    try {
        client.send(QStringLiteral("a@b"), {QStringLiteral("c@d")}, MessageFile(dir, "x\r\n"));
        FAIL() << "no time-out";
    } catch (const ProtocolError &error) {
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Timed out after 0 s waiting for the server's answer")))
            << error.text().toStdString();
    }
}

TEST(SmtpClient, AGreetingOtherThan220AndARefusedConnection)
{
    ScriptedServer busy("554 go away\r\n");
    Recorder events;
    SmtpClient client(events);
    try {
        client.connectToServer(Local(busy.port()));
        FAIL();
    } catch (const ProtocolError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("554 go away")));
    }
    SmtpClient second(events);
    EXPECT_THROW(second.connectToServer(Local(1)), ProtocolError);
    EXPECT_TRUE(events.events.contains(QStringLiteral("connection failed")));
}
