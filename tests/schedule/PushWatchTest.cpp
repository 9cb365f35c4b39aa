#include "config/ExportTable.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "inbound/ImapReceive.h"
#include "schedule/PushControl.h"
#include "schedule/PushWatch.h"
#include "platform/LineChannel.h"
#include "support/MailStack.h"
#include "support/ScriptedConnections.h"
#include "support/ScriptedServer.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Passes connections through to the real server until told to cut them all
// and refuse new ones for a while: a link that goes down and comes back.
class CuttableLink : public QObject {
public:
    explicit CuttableLink(quint16 target) : target_(target)
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server_.nextPendingConnection()) {
                if (down_) {
                    client->abort();
                    client->deleteLater();
                    continue;
                }
                auto *upstream = new QTcpSocket(this);
                upstream->connectToHost(QHostAddress::LocalHost, target_);
                connect(client, &QTcpSocket::readyRead, upstream,
                        [client, upstream] { upstream->write(client->readAll()); });
                connect(upstream, &QTcpSocket::readyRead, client,
                        [client, upstream] { client->write(upstream->readAll()); });
                connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::abort);
                connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::abort);
                pairs_.push_back({client, upstream});
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    void cut()
    {
        down_ = true;
        for (auto &[client, upstream] : pairs_) {
            client->abort();
            upstream->abort();
        }
        pairs_.clear();
    }
    void restore() { down_ = false; }

private:
    quint16 target_;
    QTcpServer server_;
    bool down_ = false;
    std::vector<std::pair<QTcpSocket *, QTcpSocket *>> pairs_;
};

ImapSettings BobOn(quint16 port)
{
    ImapSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.user = QStringLiteral("bob");
    settings.password = QStringLiteral("bob-pw");
    settings.timeoutMs = 10000;
    settings.deadlines.sessionMs = 0;
    return settings;
}

// Waits (with the event loop running) until the condition holds, up to ms.
bool WaitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

TEST(ImapIdleWatch, NewMailIsNewsAndALostConnectionComesBackWithOneLogLineEachWay)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    CuttableLink link(stack.imapPort);
    PushTimes times;
    times.firstRetryMs = 100;
    times.longestRetryMs = 400;
    ImapIdleWatch watch(NetworkConnections::instance(), BobOn(link.port()), QStringLiteral("INBOX"), times);
    QSignalSpy news(&watch, &ImapIdleWatch::news);
    QSignalSpy log(&watch, &ImapIdleWatch::logLine);
    watch.start();
    ASSERT_TRUE(WaitFor([&] { return watch.status().up; }, 10000));
    stack.deliver(QStringLiteral("bob"), "Subject: ZORVIK one\r\n\r\nx\r\n");
    ASSERT_TRUE(WaitFor([&] { return news.count() >= 1; }, 10000)) << "IDLE heard of the new message";
    EXPECT_EQ(log.count(), 0);

    link.cut();
    ASSERT_TRUE(WaitFor([&] { return !watch.status().up; }, 10000));
    QTest::qWait(1500); // several tries while down
    EXPECT_EQ(log.count(), 1) << "one line for the outage, not one per try";
    const qsizetype before = news.count();
    link.restore();
    ASSERT_TRUE(WaitFor([&] { return watch.status().up; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return log.count() == 2; }, 5000));
    EXPECT_TRUE(log.at(1).at(0).toString().contains(QStringLiteral("is back")));
    EXPECT_GT(news.count(), before) << "what came while down is looked for";
    stack.deliver(QStringLiteral("bob"), "Subject: ZORVIK two\r\n\r\nx\r\n");
    const qsizetype after = news.count();
    EXPECT_TRUE(WaitFor([&] { return news.count() > after; }, 10000));
    watch.stop();
    EXPECT_FALSE(watch.status().up);
}

namespace {

// The time the watch goes by, moved by the test: nothing happens for the
// watch's intervals until the test says they have passed. Every look at it
// is counted, so the test knows the watch has looked since it moved it.
class MovedClock : public PushClock {
public:
    std::atomic<qint64> now{0};
    mutable std::atomic<int> looks{0};
    qint64 elapsedMs() const override
    {
        ++looks;
        return now;
    }
    void nap(qint64) override { QThread::msleep(1); }
    // Waits until the watch has looked at the time twice more: once it may
    // have been in the middle of a step, the second look follows a whole one.
    bool lookedAgain()
    {
        const int from = looks;
        return WaitFor([&] { return looks >= from + 2; }, 10000);
    }
};

// The lines the client writes, on their way to the real server. The channel
// is made by the thread that uses it (the watch's) and ends with it.
class Recorded : public LineTransport {
public:
    void open(const Endpoint &endpoint, int idleMs, qint64 sessionMs) override
    {
        real_ = std::make_unique<LineChannel>();
        real_->open(endpoint, idleMs, sessionMs);
    }
    void startTls() override { real_->startTls(); }
    QByteArray readPart(qsizetype maxBytes, bool &complete) override { return real_->readPart(maxBytes, complete); }
    void write(const QByteArray &bytes) override
    {
        {
            QMutexLocker lock(&mutex_);
            written_ += bytes;
        }
        real_->write(bytes);
    }
    void setStepDeadline(qint64 ms, const QString &step) override { real_->setStepDeadline(ms, step); }
    void extendMessageDeadline(qint64 ms) override { real_->extendMessageDeadline(ms); }
    void close() override { end(false); }
    void abort() override { end(true); }
    bool isOpen() const override { return real_ && real_->isOpen(); }
    bool hostNotFound() const override { return real_ && real_->hostNotFound(); }
    QString peer() const override { return real_ ? real_->peer() : QStringLiteral("imap"); }
    // What the client has sent so far, a line each with its tag taken off.
    QStringList commands() const
    {
        QMutexLocker lock(&mutex_);
        QStringList lines;
        for (const QByteArray &line : written_.split('\n')) {
            const QByteArray text = line.trimmed();
            if (!text.isEmpty())
                lines << QString::fromLatin1(text.startsWith('a') ? text.mid(text.indexOf(' ') + 1) : text);
        }
        return lines;
    }

private:
    void end(bool abort)
    {
        if (real_)
            abort ? real_->abort() : real_->close();
        real_.reset();
    }
    std::unique_ptr<LineChannel> real_;
    mutable QMutex mutex_;
    QByteArray written_;
};

// The IMAP connection the watch opens, recorded; one is all the test wants.
struct RecordedConnections {
    Recorded imap;
    ImapOverTransport factory{imap};
};

} // namespace

// IDLE is ended and begun again once it has lasted its renewal time, not
// before; the renewed IDLE still hears of new mail. The clock is the test's.
TEST(ImapIdleWatch, IdleIsRenewedWhenItsTimeHasComeAndHearsNewMailAfter)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    MovedClock clock;
    RecordedConnections connections;
    PushTimes times;
    times.clock = &clock;
    ImapIdleWatch watch(connections.factory, BobOn(stack.imapPort), QStringLiteral("INBOX"), times);
    QSignalSpy news(&watch, &ImapIdleWatch::news);
    watch.start();
    ASSERT_TRUE(WaitFor([&] { return connections.imap.commands().contains(QStringLiteral("IDLE")); }, 10000));
    // In IDLE since 0 by its clock.
    ASSERT_TRUE(clock.lookedAgain());
    clock.now = times.idleRenewMs - 1;
    ASSERT_TRUE(clock.lookedAgain());
    EXPECT_FALSE(connections.imap.commands().contains(QStringLiteral("DONE"))) << "not before its time";
    clock.now = times.idleRenewMs;
    ASSERT_TRUE(WaitFor([&] { return connections.imap.commands().count(QStringLiteral("IDLE")) == 2; }, 10000))
        << connections.imap.commands().join(u'|').toStdString() << " / " << watch.status().problem.toStdString();
    const QStringList renewed = connections.imap.commands();
    EXPECT_EQ(renewed.mid(renewed.size() - 3), (QStringList{"IDLE", "DONE", "IDLE"}))
        << renewed.join(u'|').toStdString();
    EXPECT_EQ(news.count(), 0);
    stack.deliver(QStringLiteral("bob"), "Subject: ZORVIK after renewal\r\n\r\nx\r\n");
    EXPECT_TRUE(WaitFor([&] { return news.count() == 1; }, 10000)) << "the renewed IDLE hears of it";
    // The next renewal counts from the last one.
    clock.now = 2 * times.idleRenewMs - 1;
    ASSERT_TRUE(clock.lookedAgain());
    EXPECT_EQ(connections.imap.commands().count(QStringLiteral("IDLE")), 2);
    watch.stop();
    EXPECT_EQ(connections.imap.commands().last(), QStringLiteral("LOGOUT"));
}

// A server without IDLE is asked with one NOOP a minute by the watch's
// clock, nothing else; the NOOP that finds the folder grown is news.
TEST(ImapIdleWatch, WithoutIdleTheFolderIsAskedByOneNoopAMinute)
{
    ScriptedServer server("* OK [CAPABILITY IMAP4rev1] no IDLE here\r\n");
    int noops = 0;
    server.onLine = [&](const QByteArray &line) -> ScriptedServer::Answer {
        const QByteArray tag = line.left(line.indexOf(' '));
        const QByteArray command = line.mid(tag.size() + 1).toUpper();
        if (command.startsWith("LOGIN"))
            return {tag + " OK [CAPABILITY IMAP4rev1] in\r\n"};
        if (command.startsWith("EXAMINE"))
            return {"* 0 EXISTS\r\n* OK [UIDVALIDITY 5] valid\r\n" + tag + " OK [READ-ONLY] done\r\n"};
        if (command == "NOOP")
            return {(++noops == 2 ? QByteArray("* 1 EXISTS\r\n") : QByteArray()) + tag + " OK\r\n"};
        if (command == "LOGOUT")
            return {"* BYE\r\n" + tag + " OK\r\n", true};
        return {tag + " BAD not here\r\n"};
    };
    MovedClock clock;
    PushTimes times;
    times.clock = &clock;
    ImapIdleWatch watch(NetworkConnections::instance(), BobOn(server.port()), QStringLiteral("INBOX"), times);
    QSignalSpy news(&watch, &ImapIdleWatch::news);
    watch.start();
    ASSERT_TRUE(WaitFor([&] { return watch.status().up; }, 10000));
    const auto commands = [&] {
        QStringList words;
        for (const QByteArray &line : server.received)
            words << QString::fromLatin1(line.mid(line.indexOf(' ') + 1).split(' ').first());
        return words;
    };
    ASSERT_TRUE(clock.lookedAgain());
    clock.now = times.pollMs - 1;
    ASSERT_TRUE(clock.lookedAgain());
    EXPECT_EQ(commands(), (QStringList{"LOGIN", "EXAMINE"})) << "no IDLE offered, none asked for";
    clock.now = times.pollMs;
    ASSERT_TRUE(WaitFor([&] { return noops == 1; }, 10000));
    ASSERT_TRUE(clock.lookedAgain());
    EXPECT_EQ(news.count(), 0) << "the folder has not grown";
    clock.now = 2 * times.pollMs - 1;
    ASSERT_TRUE(clock.lookedAgain());
    EXPECT_EQ(noops, 1) << "a minute from the last one";
    clock.now = 2 * times.pollMs;
    ASSERT_TRUE(WaitFor([&] { return news.count() == 1; }, 10000));
    EXPECT_EQ(noops, 2);
    // The scripted server answers the LOGOUT in this thread: it goes on serving while the watch stops.
    std::thread stopping([&] { watch.stop(); });
    EXPECT_TRUE(WaitFor([&] { return watch.status().problem == QStringLiteral("stopped"); }, 10000));
    stopping.join();
    EXPECT_EQ(commands(), (QStringList{"LOGIN", "EXAMINE", "NOOP", "NOOP", "LOGOUT"}));
}

namespace {

struct ExportStation : TestStation {
    ExportStation()
    {
        QDir().mkpath(path(QStringLiteral("exp")));
        station.ExportDir = path(QStringLiteral("exp"));
        station.ExportTable[0].ExportActive = QStringLiteral("1");
        station.ExportTable[0].ExportFile = QStringLiteral("gate.out");
        station.ExportTable[0].ExportMultipart = QStringLiteral("0");
        station.ExportTable[1].ExportActive = QStringLiteral("0");
        station.ExportTable[1].ExportFile = QStringLiteral("off.out");
        // Saved as the tabs save them: push reads what is saved.
        ExportGridTexts grid;
        grid[0] = {QStringLiteral("gate.out"), QStringLiteral("bob@localhost")};
        grid[1] = {QStringLiteral("off.out"), QStringLiteral("bob@localhost")};
        WriteExportCfg(station, station, grid);
        SaveMainSettings(station, station);
    }
    void append(const char *name, const QByteArray &bytes)
    {
        QFile file(path(QStringLiteral("exp/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
};

} // namespace

TEST(ExportWatch, DueOnlyOnceTheBbsHasLetGoAndTheFileIsStill)
{
    ExportStation t;
    PushTimes times;
    times.stillMs = 300;
    ExportWatch watch(t.station, times);
    watch.start();
    EXPECT_TRUE(watch.status().up);
    const auto dueWithin = [&](int ms) { return WaitFor([&] { return watch.due(); }, ms); };
    t.append("off.out", "not an active row\r\n");
    EXPECT_FALSE(dueWithin(800)) << "a row that is not active";

    t.write(QStringLiteral("exp/gate.lck"), "bbs\r\n");
    t.append("gate.out", "SP X\r\n");
    EXPECT_FALSE(dueWithin(800)) << "the BBS still holds its lock";
    QFile::remove(t.path(QStringLiteral("exp/gate.lck")));
    t.append("gate.out", "SP X2\r\n");
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(dueWithin(5000));
    EXPECT_GE(still.elapsed(), times.stillMs - 50) << "not before the file was still since its last write";
    watch.fired();
    EXPECT_FALSE(dueWithin(800)) << "what was sent is not due again";
    t.append("gate.out", "SP Y\r\n");
    EXPECT_TRUE(dueWithin(5000)) << "it grew again";
}

TEST(PushControl, RequestsWaitForARunningSessionAndARefusalIsTriedAgainOnceTheLockIsGone)
{
    ExportStation t;
    t.station.PushOn = true;
    t.station.PermanentLink = true;
    PushTimes times;
    times.stillMs = 100;
    QList<SessionPlan> started;
    bool busy = true;
    SessionOutcome next = SessionOutcome::Refused;
    PushControl push(
        t.station,
        [&](const SessionPlan &plan) {
            started.append(plan);
            return next;
        },
        [&] { return busy; }, times);
    busy = false; // the watches are set up between sessions
    push.configure();
    busy = true;
    EXPECT_TRUE(push.sendWatched());
    EXPECT_FALSE(push.receiveWatched()) << "POP3 has no push";
    t.append("gate.out", "SP X\r\n");
    for (int i = 0; i < 8; ++i) {
        QTest::qWait(50);
        push.tick();
    }
    EXPECT_TRUE(started.isEmpty()) << "never two sessions at once";
    busy = false;
    push.tick();
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started.first().sendSingle);
    EXPECT_FALSE(started.first().receive);

    // Refused: a lock of the BBS holds it back until it goes.
    t.write(QStringLiteral("exp/gate.lck"), "bbs\r\n");
    push.tick();
    EXPECT_EQ(started.size(), 1);
    next = SessionOutcome::Completed;
    QFile::remove(t.path(QStringLiteral("exp/gate.lck")));
    push.tick();
    EXPECT_EQ(started.size(), 2) << "tried again as soon as the lock went";
    push.tick();
    EXPECT_EQ(started.size(), 2) << "nothing more to do";
    EXPECT_TRUE(push.statusLines().join(QLatin1Char('\n')).contains(QStringLiteral("Push send")));

    // A dial-up link keeps nothing open.
    t.station.AutoDialOn = true;
    t.station.PermanentLink = false;
    push.configure();
    EXPECT_FALSE(push.sendWatched());
}

// The Status tab's view: push on or off, each watch and since when, and when
// it last started a push session.
TEST(PushControl, TheViewSaysOnOrOffEachWatchSinceWhenAndItsLastPushSession)
{
    ExportStation t;
    t.station.PushOn = true;
    t.station.PermanentLink = true;
    PushTimes times;
    times.stillMs = 100;
    int started = 0;
    PushControl push(
        t.station,
        [&](const SessionPlan &) {
            ++started;
            return SessionOutcome::Completed;
        },
        [] { return false; }, times);
    push.configure();
    QStringList view = push.viewLines();
    ASSERT_EQ(view.size(), 3) << view.join(u'|').toStdString();
    EXPECT_EQ(view.at(0), QStringLiteral("Push: on"));
    EXPECT_EQ(view.at(1), QStringLiteral("Receive: not watched (push receive needs IMAP)"));
    EXPECT_TRUE(view.at(2).startsWith(QStringLiteral("Send, export directory watch: watching since 20")))
        << view.at(2).toStdString();
    EXPECT_TRUE(view.at(2).endsWith(QStringLiteral("; last push session never"))) << view.at(2).toStdString();

    t.append("gate.out", "SP X\r\n");
    ASSERT_TRUE(WaitFor(
        [&] {
            push.tick();
            return started == 1;
        },
        5000));
    view = push.viewLines();
    EXPECT_FALSE(view.at(2).endsWith(QStringLiteral("never"))) << view.at(2).toStdString();
    EXPECT_TRUE(view.at(2).contains(QStringLiteral("; last push session 20"))) << view.at(2).toStdString();

    t.station.PushOn = false;
    push.configure();
    EXPECT_EQ(push.viewLines(), QStringList{QStringLiteral("Push: off")});
}
