// A Stop ends a connection's wait within a tenth of a second, except the
// wait for the answer to a message already sent; the wait in progress can be read.
#include "platform/LineChannel.h"
#include "platform/NetworkWait.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <thread>

using namespace zorvik;

namespace {

struct Stopped {};

struct TestStop : NetworkWaitStop {
    bool on = false;
    bool requested() const override { return on; }
    [[noreturn]] void raise() const override { throw Stopped{}; }
};

// Accepts, greets nothing, and answers the first line only after answerMs.
struct SlowServer {
    QTcpServer server;
    int answerMs = -1; // -1: never

    SlowServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                if (answerMs >= 0)
                    QTimer::singleShot(answerMs, socket, [socket] { socket->write("250 taken\r\n"); });
            }
        });
    }
    Endpoint endpoint() const { return {QStringLiteral("127.0.0.1"), server.serverPort(), false, {}}; }
};

struct StopInstalled {
    explicit StopInstalled(const NetworkWaitStop &stop) { SetNetworkWaitStop(&stop); }
    ~StopInstalled() { SetNetworkWaitStop(nullptr); }
};

} // namespace

TEST(NetworkWait, AStopEndsAWaitForASilentServer)
{
    SlowServer server; // never answers; the answer limit is a minute
    TestStop stop;
    const StopInstalled installed(stop);
    LineChannel channel;
    channel.open(server.endpoint(), 60000, 0);
    QString seenWhat;
    bool seenCancellable = false;
    QTimer::singleShot(200, [&] {
        if (const NetworkWait *wait = CurrentNetworkWait()) {
            seenWhat = wait->what;
            seenCancellable = wait->cancellable;
            EXPECT_EQ(wait->limitMs, 60000);
            EXPECT_EQ(wait->peer, QStringLiteral("127.0.0.1:%1").arg(server.server.serverPort()));
        }
        stop.on = true;
    });
    EXPECT_THROW(channel.readLine(), Stopped);
    EXPECT_EQ(seenWhat, QStringLiteral("the server's answer"));
    EXPECT_TRUE(seenCancellable);
    EXPECT_EQ(CurrentNetworkWait(), nullptr);
    // A stop that is already asked for ends the next wait before it begins.
    EXPECT_THROW(channel.readLine(), Stopped);
}

TEST(NetworkWait, TheAnswerToAMessageSentIsAwaitedDespiteAStop)
{
    SlowServer server;
    server.answerMs = 600;
    TestStop stop;
    const StopInstalled installed(stop);
    LineChannel channel;
    channel.open(server.endpoint(), 60000, 0);
    bool seenCancellable = true;
    QTimer::singleShot(100, [&] {
        stop.on = true;
        if (const NetworkWait *wait = CurrentNetworkWait())
            seenCancellable = wait->cancellable;
    });
    QByteArray line;
    {
        const AnswerMustArrive sent;
        line = channel.readLine();
    }
    EXPECT_EQ(line, QByteArray("250 taken"));
    EXPECT_FALSE(seenCancellable);
    EXPECT_FALSE(AnswerMustArrive::held());
}

// The push watch waits in a thread of its own: its waits are neither shown
// nor cut short by the session's Stop, and the session sees only its own.
TEST(NetworkWait, EachThreadHasItsOwnWaitAndStop)
{
    TestStop stop;
    SetNetworkWaitStop(&stop);
    NetworkWait mine;
    mine.peer = QStringLiteral("session:25");
    const NetworkWaitScope shown(mine);
    const NetworkWaitStop *stopThere = &stop;
    const NetworkWait *waitThereBefore = &mine;
    QString peerThere;
    const NetworkWait *waitHereDuring = nullptr;
    std::thread other([&] {
        stopThere = CurrentNetworkWaitStop();
        waitThereBefore = CurrentNetworkWait();
        NetworkWait idle;
        idle.peer = QStringLiteral("push:993");
        const NetworkWaitScope idleShown(idle);
        peerThere = CurrentNetworkWait()->peer;
    });
    other.join();
    waitHereDuring = CurrentNetworkWait();
    EXPECT_EQ(stopThere, nullptr);
    EXPECT_EQ(waitThereBefore, nullptr);
    EXPECT_EQ(peerThere, QStringLiteral("push:993"));
    EXPECT_EQ(waitHereDuring, &mine) << "the push thread's wait never replaces the session's";
    EXPECT_EQ(CurrentNetworkWaitStop(), &stop);
    SetNetworkWaitStop(nullptr);
}
