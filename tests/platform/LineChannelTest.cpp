#include "platform/LineChannel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

using namespace zorvik;

namespace {

// A server on 127.0.0.1 that runs `serve` on each connection; it lives in
// the test's thread, served by the channel's own waiting loop.
struct Server {
    QTcpServer server;
    std::function<void(QTcpSocket *)> serve;

    Server()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                serve(socket);
            }
        });
    }
    Endpoint endpoint() const { return {QStringLiteral("127.0.0.1"), server.serverPort(), false, {}}; }
};

template <class Call>
Failure FailureOf(Call &&call)
{
    try {
        call();
    } catch (const Failure &failure) {
        return failure;
    }
    return Failure(FailureKind::Local, QStringLiteral("no failure"));
}

// A server's `serve` that sends `sent` and closes the connection.
std::function<void(QTcpSocket *)> SendThenClose(const QByteArray &sent)
{
    return [sent](QTcpSocket *socket) {
        socket->write(sent);
        socket->flush();
        socket->disconnectFromHost();
    };
}

// The read failed because the server had closed the connection.
void ExpectLost(const Failure &failure, const Server &server)
{
    EXPECT_EQ(failure.kind(), FailureKind::Temporary);
    EXPECT_TRUE(failure.text().startsWith(
        QStringLiteral("Connection to 127.0.0.1:%1 lost while waiting for the server's answer")
            .arg(server.server.serverPort())))
        << failure.text().toStdString();
}

} // namespace

TEST(LineChannel, ARefusedConnectionSaysRefused)
{
    quint16 port = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    LineChannel channel;
    const Failure failure = FailureOf([&] {
        channel.open({QStringLiteral("127.0.0.1"), port, false, {}}, 5000, 60000);
    });
    EXPECT_EQ(failure.kind(), FailureKind::Temporary);
    EXPECT_EQ(failure.text(), QStringLiteral("Connection to 127.0.0.1:%1 refused").arg(port));
}

TEST(LineChannel, LinesInPartsAndAnEndlessLineRefused)
{
    Server server;
    const QByteArray longLine(3 * MaxLineBytes, 'x');
    server.serve = [&](QTcpSocket *socket) {
        socket->write("short\r\n" + longLine + "\r\nend\r\n" + QByteArray(2 * MaxLineBytes, 'y'));
    };
    LineChannel channel;
    channel.open(server.endpoint(), 5000, 60000);
    EXPECT_EQ(channel.readLine(), QByteArray("short"));
    QByteArray whole;
    bool complete = false;
    while (!complete) {
        const QByteArray part = channel.readPart(64 * 1024, complete);
        EXPECT_LE(part.size(), 64 * 1024);
        whole += part;
    }
    EXPECT_TRUE(whole == longLine) << whole.size();
    EXPECT_EQ(channel.readLine(), QByteArray("end"));
    const Failure failure = FailureOf([&] { channel.readLine(); });
    EXPECT_EQ(failure.kind(), FailureKind::Temporary);
    EXPECT_EQ(failure.text(),
              QStringLiteral("127.0.0.1:%1 sent a line longer than 1048576 bytes").arg(server.server.serverPort()));
}

TEST(LineChannel, ASilentServerTimesOutAndATrickleMeetsTheMessageDeadline)
{
    Server server;
    server.serve = [](QTcpSocket *socket) {
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("tick\r\n"); });
        timer->start(100);
    };
    LineChannel channel;
    channel.open(server.endpoint(), 300, 600000);
    channel.setMessageDeadline(450);
    int lines = 0;
    const Failure failure = FailureOf([&] {
        for (; lines < 50; ++lines)
            channel.readLine();
    });
    EXPECT_LT(lines, 10);
    EXPECT_EQ(failure.kind(), FailureKind::Temporary);
    EXPECT_TRUE(failure.text().contains(QStringLiteral("the message took longer than")))
        << failure.text().toStdString();

    Server silent;
    silent.serve = [](QTcpSocket *) {};
    LineChannel quiet;
    quiet.open(silent.endpoint(), 300, 600000);
    const Failure idle = FailureOf([&] { quiet.readLine(); });
    EXPECT_TRUE(idle.text().startsWith(QStringLiteral("Timed out after 0 s waiting for the server's answer")))
        << idle.text().toStdString();
}

TEST(LineChannel, ADroppedConnectionIsLost)
{
    Server server;
    server.serve = SendThenClose("half a li");
    LineChannel channel;
    channel.open(server.endpoint(), 5000, 600000);
    ExpectLost(FailureOf([&] { channel.readLine(); }), server);
}

// Once the server has closed the connection, a read of what it did not send
// says "lost" at once: it does not wait for an answer that cannot come (the
// idle wait here is a minute; a wait would end with "Timed out").
TEST(LineChannel, AReadOnAConnectionTheServerClosedIsLostAtOnce)
{
    Server server;
    server.serve = SendThenClose("last line\r\n");
    LineChannel channel;
    channel.open(server.endpoint(), 60000, 600000);
    EXPECT_EQ(channel.readLine(), QByteArray("last line"));
    // Let the close arrive and be taken in before the next read.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    ExpectLost(FailureOf([&] { channel.readLine(); }), server);
}

TEST(LineChannel, DataSentAheadOfTheTlsHandshakeIsRefused)
{
    Server server;
    server.serve = [](QTcpSocket *socket) { socket->write("220 go ahead\r\n250 injected before TLS\r\n"); };
    LineChannel channel;
    channel.open(server.endpoint(), 5000, 600000);
    EXPECT_EQ(channel.readLine(), QByteArray("220 go ahead"));
    const Failure failure = FailureOf([&] { channel.startTls(); });
    EXPECT_EQ(failure.kind(), FailureKind::Permanent);
    EXPECT_EQ(failure.text(),
              QStringLiteral("127.0.0.1:%1 sent data before the TLS handshake").arg(server.server.serverPort()));
}

// A part that would end in a CR keeps it back: a CR LF split by the cut is
// still one line end, and a lone CR stays in the line.
TEST(LineChannel, ACarriageReturnAtTheCutOfAPart)
{
    constexpr qsizetype Part = 1024;
    const QByteArray first = QByteArray(Part - 1, 'x');
    Server server;
    server.serve = [&](QTcpSocket *socket) { socket->write(first + "\r\n" + first + "\ry\r\nlast\r\n"); };
    LineChannel channel;
    channel.open(server.endpoint(), 5000, 600000);
    const auto wholeLine = [&] {
        QByteArray whole;
        bool complete = false;
        while (!complete)
            whole += channel.readPart(Part, complete);
        return whole;
    };
    EXPECT_TRUE(wholeLine() == first);
    EXPECT_TRUE(wholeLine() == first + "\ry");
    EXPECT_EQ(channel.readLine(), QByteArray("last"));
}
