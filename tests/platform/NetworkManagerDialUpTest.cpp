/*
 * Runs NetworkManagerDialUp against a mocked NetworkManager and checks how connections are listed,
 * dialled, watched and hung up. The fixture starts a bus, points this process at it and then
 * starts the mock on it; that order matters, because Qt takes the address when it first connects
 * to the system bus. Tests add profiles over D-Bus, dial, and call settle() so that the replies
 * are handled before they look at the result. What was hung up is read back from the mock's own
 * call log.
 */
#include "schedule/DialUpLink.h"
#include "platform/NetworkManagerDialUp.h"
#include "support/QtPrinters.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using ConnectionSettings = QMap<QString, QVariantMap>;
// Lets the nested map travel inside a QVariant; the D-Bus registration in SetUp is needed as well
// before it can be sent.
Q_DECLARE_METATYPE(ConnectionSettings)

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString ManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");

// A private bus standing in for the system bus, with python3-dbusmock's
// NetworkManager on it. Each test is a process of its own, so the system bus
// Qt connects to is this one.
class MockNetworkManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // --nofork keeps the daemon as this QProcess's child, so TearDown can end it;
        // --print-address writes the address that is read below.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // A fatal failure in SetUp skips the test body, but TearDown still runs and cleans up the
        // processes.
        ASSERT_TRUE(bus.waitForReadyRead(10000)) << "dbus-daemon did not start";
        const QByteArray address = bus.readLine().trimmed();
        // Must be set before the first call of QDBusConnection::systemBus(), which connects once
        // and keeps that connection.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromLatin1(address));
        mock.setProcessEnvironment(env);
        mock.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                    QStringLiteral("networkmanager")});
        qDBusRegisterMetaType<ConnectionSettings>();
        QElapsedTimer waited;
        waited.start();
        // The mock claims its name some time after its process starts, so the bus is asked every
        // 50 ms for up to 15 seconds. The loop also ends on a timeout, hence the check after it.
        while (!QDBusConnection::systemBus().interface()->isServiceRegistered(Service) && waited.elapsed() < 15000)
            QThread::msleep(50);
        ASSERT_TRUE(QDBusConnection::systemBus().interface()->isServiceRegistered(Service)) << "dbusmock did not start";
    }
    void TearDown() override
    {
        // The mock goes first, while its bus is still there; a process that ignores the request
        // for 3 seconds is killed.
        for (QProcess *p : {&mock, &bus}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }
    void addProfile(const QString &id, const QString &type)
    {
        ConnectionSettings settings;
        settings[QStringLiteral("connection")] = {{QStringLiteral("id"), id}, {QStringLiteral("type"), type}};
        QDBusInterface nm(Service, QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                          QStringLiteral("org.freedesktop.NetworkManager.Settings"), QDBusConnection::systemBus());
        const QDBusMessage reply = nm.call(QStringLiteral("AddConnection"), QVariant::fromValue(settings));
        // An ASSERT in a helper leaves only the helper: the test is marked as failed but its body
        // goes on.
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }
    // The connections NetworkManager was asked to deactivate, in order.
    QStringList deactivated()
    {
        QDBusInterface log(Service, ManagerPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                           QDBusConnection::systemBus());
        const QDBusMessage reply = log.call(QStringLiteral("GetMethodCalls"), QStringLiteral("DeactivateConnection"));
        QStringList paths;
        // The log is an array of structures, each holding a time and the list of the call's
        // arguments.
        const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            // Not used, but it has to be read, since the fields of a structure come out in order.
            qulonglong time = 0;
            QVariantList arguments;
            calls.beginStructure();
            calls >> time >> arguments;
            calls.endStructure();
            // The first argument is the object path of the active connection, the same string as
            // ActiveConnection's handle.
            paths.append(qvariant_cast<QDBusObjectPath>(arguments.value(0)).path());
        }
        calls.endArray();
        return paths;
    }
    // Waits until an asynchronous dial has been answered.
    static void settle()
    {
        // Events have to be processed during the wait; merely sleeping would leave the replies
        // undelivered.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    QProcess bus;
    QProcess mock;
};

} // namespace

TEST_F(MockNetworkManager, EntriesDialAndTheWatchSeesConnected)
{
    addProfile(QStringLiteral("Home LAN"), QStringLiteral("802-3-ethernet"));
    addProfile(QStringLiteral("ZORVIK"), QStringLiteral("gsm"));
    addProfile(QStringLiteral("zorvik"), QStringLiteral("gsm"));
    NetworkManagerDialUp dialUp;
    // Entries come in the order they were added and include the LAN, so the indices checked below
    // are 0, 1 and 2.
    EXPECT_EQ(dialUp.entries(), (QStringList{"Home LAN", "ZORVIK", "zorvik"}));

    TestStation t;
    t.station.dialUp = &dialUp;
    // The trailing space is enough to prevent a match, and the selection falls back to index 0,
    // "Home LAN".
    t.station.DialEntryName = QStringLiteral("ZORVIK ");
    EXPECT_EQ(DialUp1EntryGet(t.station).selected, 0) << "no exact name: the first entry";
    t.station.DialEntryName = QStringLiteral("zorvik");
    // Index 2 and not 1 shows that upper and lower case are told apart.
    EXPECT_EQ(DialUp1EntryGet(t.station).selected, 2);

    t.station.DialEntryName = QStringLiteral("ZORVIK");
    SchedulerState link;
    WatchConnections(t.station, link);
    EXPECT_FALSE(link.online());
    Dial(t.station);
    settle();
    WatchConnections(t.station, link);
    EXPECT_TRUE(link.online());
    EXPECT_EQ(t.view.status[0].last(), QStringLiteral("ONLINE"));
}

TEST_F(MockNetworkManager, OnRequestOnlyTheFirstOfTwoIsHungUpAndTheLanNever)
{
    addProfile(QStringLiteral("LAN"), QStringLiteral("802-3-ethernet"));
    addProfile(QStringLiteral("ZORVIK"), QStringLiteral("gsm"));
    addProfile(QStringLiteral("Backup modem"), QStringLiteral("gsm"));
    NetworkManagerDialUp dialUp;
    // The LAN is dialled too, so that it is active and its absence from the list below comes from
    // its type.
    for (const char *entry : {"LAN", "ZORVIK", "Backup modem"}) {
        dialUp.dial(QString::fromLatin1(entry));
        settle();
    }
    const QList<ActiveConnection> active = dialUp.activeConnections();
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(active.size(), 2) << "the LAN is no dial-up link";
    EXPECT_EQ(active[0].entry, QStringLiteral("ZORVIK"));
    EXPECT_EQ(active[0].status, QStringLiteral("Connected"));

    TestStation t;
    t.station.dialUp = &dialUp;
    t.station.MainSettingsRead = true;
    t.station.PermanentLink = false;
    SchedulerState link;
    // No watch runs in this test, so the link is put online by hand.
    link.linkUp();
    HangUpDialUp(t.station, link);
    EXPECT_EQ(deactivated(), QStringList{active[0].handle});
    EXPECT_TRUE(t.read(QStringLiteral("connect.log")).contains("Disconnecting Dialup connections..."));

    // This ends the connection of the latest dial, "Backup modem". The mock's log keeps the
    // earlier call, so the total becomes 2.
    dialUp.hangUpOwn();
    EXPECT_EQ(deactivated().size(), 2) << "the last dial's connection";
    EXPECT_EQ(deactivated().last(), active[1].handle);
}
