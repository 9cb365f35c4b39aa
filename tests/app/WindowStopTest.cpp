// Stop and Exit end a session at once against a server that keeps silent,
// except while the answer to a message already sent is awaited: then the
// status line counts down that wait, so the message is never sent twice.
#include "WindowFixture.h"
#include "app/TabExtra.h"
#include "app/WaitCue.h"
#include "platform/NetworkWait.h"
#include "session/SessionHistory.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpSocket>

using namespace zorvik;
using test::AnswerNextBox;
using test::BoxAnswerer;
using test::ScriptedServer;
using test::SmtpScript;
using test::WindowFixture;

namespace {

// Calls act once the session waits on the network and when() holds.
void WhenWaiting(QObject *context, const std::function<bool(const NetworkWait &)> &when,
                 const std::function<void()> &act)
{
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, when, act] {
        const NetworkWait *wait = CurrentNetworkWait();
        if (!wait || !when(*wait))
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(20);
}

} // namespace

// A server that accepts and never greets: Stop ends the wait at once (the
// answer limit is 60 s, so a session that waited it out would end "Timed out").
TEST(WindowStop, StopEndsTheWaitForASilentServer)
{
    ScriptedServer silent{QByteArray()};
    WindowFixture w;
    w.writeSendingStation(silent.port());
    w.form->FormCreate();
    w.form->show();
    QString stopping;
    bool goEnabled = true;
    WhenWaiting(
        w.form.get(), [](const NetworkWait &wait) { return wait.cancellable; },
        [&] {
            goEnabled = w.form->GO->isEnabled();
            w.form->ButtonStop->click();
            stopping = w.form->StatusPanel[1]->text();
        });
    BoxAnswerer boxes(QMessageBox::Ok);
    w.form->GOClick();
    EXPECT_FALSE(goEnabled) << "GO! is disabled while the session runs";
    EXPECT_TRUE(w.form->GO->isEnabled());
    EXPECT_EQ(stopping, QStringLiteral("Stopping…"));
    EXPECT_EQ(silent.connections, 1);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    const QStringList m = w.logMessages();
    EXPECT_TRUE(m.contains(QStringLiteral("aborted by user"))) << m.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(m.filter(QStringLiteral("Timed out")).isEmpty()) << m.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(m.filter(QStringLiteral("Exception")).isEmpty()) << m.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w.form->exitCode(), ExitTemporary);
    const QList<SessionRecord> history = ReadSessionHistory(w.dir.path());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.last().result, SessionResult::Temporary);
    // The archive waits for the next session; the export file was taken.
    EXPECT_TRUE(QFile::exists(w.path(QStringLiteral("gate.zip"))) ||
                !QDir(w.dir.path()).entryList({QStringLiteral("*.zip")}).isEmpty());
    EXPECT_FALSE(CurrentNetworkWait());
}

// A wait longer than two seconds is named in the status line with its
// limit, over a busy progress bar; Exit then ends the program after the stop.
TEST(WindowStop, ALongWaitIsShownAndExitEndsItAtOnce)
{
    ScriptedServer silent{QByteArray()};
    WindowFixture w;
    w.writeSendingStation(silent.port());
    w.form->FormCreate();
    w.form->show();
    QString shown;
    int busyMaximum = -1;
    QString exiting;
    WhenWaiting(
        w.form.get(), [](const NetworkWait &wait) { return wait.since.elapsed() > WaitCue::ShowAfterMs + 300; },
        [&] {
            shown = w.form->StatusPanel[1]->text();
            busyMaximum = w.form->ProgressBar1->maximum();
            AnswerNextBox(QMessageBox::Yes);
            w.form->close();
            exiting = w.form->StatusPanel[1]->text();
        });
    w.form->GOClick();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("waiting for 127.0.0.1: "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" s of 60"))) << shown.toStdString();
    EXPECT_EQ(busyMaximum, 0) << "a busy bar";
    EXPECT_EQ(exiting, QStringLiteral("Exiting after the stop. Stopping…"));
    EXPECT_TRUE(w.form->exitRequested());
    EXPECT_EQ(w.form->ProgressBar1->maximum(), 100);
    const QStringList m = w.logMessages();
    EXPECT_TRUE(m.contains(QStringLiteral("aborted by user")));
    EXPECT_TRUE(m.filter(QStringLiteral("ERROR")).isEmpty()) << m.join(QLatin1Char('|')).toStdString();
}

// The end of the message is out and its answer awaited: Stop cannot cut
// that wait short, the status line counts it down, and once the server takes
// the message the session stops. The message went out once and is done.
TEST(WindowStop, StopWhileTheAnswerToASentMessageIsAwaitedCountsDown)
{
    ScriptedServer server{"220 ready\r\n"};
    SmtpScript script;
    script.silentAfterData = true;
    script.attach(server);
    WindowFixture w;
    w.writeSendingStation(server.port());
    w.form->FormCreate();
    w.form->show();
    QString countdown;
    WhenWaiting(
        w.form.get(), [](const NetworkWait &wait) { return !wait.cancellable; },
        [&] {
            w.form->ButtonStop->click();
            countdown = w.form->StatusPanel[1]->text();
            // The server answers a little later.
            QTimer::singleShot(300, &server, [&server] {
                for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
                    socket->write("250 queued\r\n");
            });
        });
    BoxAnswerer boxes(QMessageBox::Ok);
    w.form->GOClick();
    EXPECT_TRUE(countdown.startsWith(QStringLiteral("Stopping: waiting up to ")));
    EXPECT_TRUE(countdown.endsWith(QStringLiteral(" s for the server's answer to the message just sent, so that it "
                                                  "is not sent twice")))
        << countdown.toStdString();
    EXPECT_EQ(script.messages.size(), 1);
    const QStringList m = w.logMessages();
    EXPECT_TRUE(m.contains(QStringLiteral("aborted by user"))) << m.join(QLatin1Char('|')).toStdString();
    // Delivered: no archive waits to be sent again.
    EXPECT_TRUE(QDir(w.dir.path()).entryList({QStringLiteral("*.zip")}).isEmpty())
        << QDir(w.dir.path()).entryList().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
}

// A tab saved while a session runs would change the settings the session
// holds: it keeps its edits, says it is saved when the session has ended,
// and is.
TEST(WindowStop, ASaveDuringASessionWaitsForItsEnd)
{
    ScriptedServer silent{QByteArray()};
    WindowFixture w;
    w.writeSendingStation(silent.port());
    w.form->FormCreate();
    w.form->show();
    QString said;
    bool writtenDuring = true;
    WhenWaiting(
        w.form.get(), [](const NetworkWait &wait) { return wait.cancellable; },
        [&] {
            w.form->tabExtra->SpinEdit1->setValue(777);
            w.form->tabExtra->Button7->click();
            said = w.form->StatusPanel[1]->text();
            writtenDuring = QFile::exists(w.path(QStringLiteral("extra.cfg")));
            w.form->ButtonStop->click();
        });
    BoxAnswerer boxes(QMessageBox::Ok);
    w.form->GOClick();
    EXPECT_EQ(said, QStringLiteral("EXTRA is saved when the session has ended"));
    EXPECT_FALSE(writtenDuring);
    const QStringList lines = QString::fromLatin1(w.read(QStringLiteral("extra.cfg"))).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2) << w.read(QStringLiteral("extra.cfg")).toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("777"));
    EXPECT_EQ(w.form->StatusPanel[1]->text(), QStringLiteral("EXTRA saved"));
}
