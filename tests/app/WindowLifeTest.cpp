// The window is never lost, says what really happens, and never blocks a
// scheduled session.
#include "WindowFixture.h"
#include "app/HistoryStrip.h"
#include "app/TabExtra.h"
#include "app/TabSettings.h"
#include "app/TabStatus.h"
#include "session/SessionHistory.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSystemTrayIcon>

using namespace zorvik;
using test::AnswerNextBox;
using test::BoxAnswerer;
using test::PermanentEvery;
using test::WindowFixture;

TEST(WindowLife, WithoutATrayHideMinimisesAndSaysSo)
{
    WindowFixture w;
    w.form->trayAvailable = [] { return false; };
    w.form->FormCreate();
    w.form->show();
    w.form->ButtonHideClick();
    EXPECT_TRUE(w.form->isVisible()) << "nothing would bring a hidden window back";
    EXPECT_TRUE(w.form->isMinimized());
    EXPECT_EQ(w.form->StatusPanel[1]->text(), QStringLiteral("No system tray: HIDE minimises the window"));
    EXPECT_FALSE(w.form->tabExtra->ButtonTray->isEnabled()) << "the tray option needs a tray";
}

TEST(WindowLife, ATrayThatComesLaterGetsTheIconAndOneThatGoesGivesTheWindowBack)
{
    WindowFixture w;
    bool tray = false;
    w.form->trayAvailable = [&] { return tray; };
    w.form->FormCreate();
    w.form->show();
    EXPECT_FALSE(w.form->WinTaskbar1->isVisible());

    tray = true;
    w.form->Timer2Timer();
    EXPECT_TRUE(w.form->WinTaskbar1->isVisible());
    EXPECT_TRUE(w.form->tabExtra->ButtonTray->isEnabled());
    w.form->ButtonHideClick();
    EXPECT_FALSE(w.form->isVisible()) << "with a tray HIDE hides";

    tray = false;
    w.form->Timer2Timer();
    EXPECT_TRUE(w.form->isVisible()) << "the window came back when its tray went away";
    EXPECT_FALSE(w.form->WinTaskbar1->isVisible());
}

TEST(WindowLife, TheTrayIconHasATooltipAndAMenu)
{
    WindowFixture w;
    w.write(QStringLiteral("history.log"), "2026-12-22T10:42:00\tdone\tsent 3, received 5\r\n");
    w.form->trayAvailable = [] { return true; };
    w.form->FormCreate();
    EXPECT_EQ(w.form->WinTaskbar1->toolTip(),
              QStringLiteral("ZORVIK\nno archives waiting, last session 10:42 sent 3, received 5"));
    ASSERT_EQ(w.form->WinTaskbar1->contextMenu(), w.form->TrayMenu);
    QStringList entries;
    for (QAction *action : w.form->TrayMenu->actions())
        entries.append(action->text());
    EXPECT_EQ(entries, (QStringList{"Show", "GO!", "Stop", "Quit"}));
}

TEST(WindowLife, StartingInTheTrayWithoutOneKeepsTheWindow)
{
    WindowFixture w;
    w.write(QStringLiteral("taskicon"), "Do not delete this Zorvik flag-file.\r\n");
    w.form->trayAvailable = [] { return false; };
    w.form->FormCreate();
    w.form->show();
    w.form->hideAtStart();
    EXPECT_TRUE(w.form->isVisible());
    EXPECT_FALSE(w.form->isMinimized());
}

// GO! on a fresh station: the box, then the Settings tab with the field to
// fill in focused; the program goes on.
TEST(WindowLife, GoOnAFreshStationLandsOnTheSettingsAndStaysOpen)
{
    WindowFixture w;
    w.form->FormCreate();
    w.form->show();
    w.form->showPage(Page::Status);
    QString box;
    AnswerNextBox(QMessageBox::Ok, &box);
    w.form->GOClick();
    // One box: what is wrong, and what to do.
    EXPECT_TRUE(box.startsWith(QStringLiteral("ERROR: Invalid FBB mailin-DIR\nExample: /var/ax25/fbb")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("What to do: "))) << box.toStdString();
    // The log keeps what the box said and what to do about it; no session ran.
    EXPECT_TRUE(w.read(QStringLiteral("zorvik.log"))
                    .contains("Fill in the BBS directories on the Settings tab, or run zorvik --check-config"));
    EXPECT_FALSE(QFile::exists(w.path(QStringLiteral("session.log"))));
    EXPECT_FALSE(w.form->exitRequested());
    EXPECT_EQ(w.form->currentPage(), Page::Settings);
    EXPECT_EQ(w.form->tabSettings->focusWidget(), w.form->tabSettings->Edit7);
    EXPECT_TRUE(w.form->tabSettings->LabelFirstRun->text().contains(QStringLiteral("FBB directories")));
    EXPECT_EQ(w.form->tabSettings->Edit7->placeholderText(), QStringLiteral("/var/ax25/fbb/mail"));
}

// A session the scheduler starts fails without a box: the failure is in the
// log, the status line, the history and the tray.
TEST(WindowLife, AScheduledSessionThatFailsOpensNoBox)
{
    WindowFixture w;
    w.writeSendingStation();
    // AutoDIAL on, permanent link, every 10 minutes.
    w.files().autoDial(PermanentEvery(DialTime::Every10Minutes));
    w.form->FormCreate();
    w.form->show();
    {
        BoxAnswerer boxes(QMessageBox::Ok);
        w.form->scheduler().IntervalTicks = 600;
        w.form->Timer1Timer();
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(w.form->schedulerSession());
    }

    const QList<SessionRecord> history = ReadSessionHistory(w.dir.path());
    ASSERT_EQ(history.size(), 1);
    EXPECT_NE(history.last().result, SessionResult::Done);
    EXPECT_TRUE(w.form->StatusPanel[1]->text().contains(QStringLiteral(" failed: ")) ||
                w.form->StatusPanel[1]->text().contains(QStringLiteral(" temporary: ")))
        << w.form->StatusPanel[1]->text().toStdString();
    EXPECT_EQ(w.form->StatusPanel[1]->text(), SummaryLine(history.last()));
    EXPECT_EQ(w.form->tabStatus->History->marks().size(), 1);
    EXPECT_FALSE(w.logMessages().filter(QStringLiteral("ERROR: ")).isEmpty());

    // The same failure from a click on GO! is shown in a box.
    BoxAnswerer clicked(QMessageBox::Ok);
    w.form->GOClick();
    EXPECT_EQ(clicked.texts.size(), 1);
}

// A session the sysop started shows one box at its end for whatever failed,
// SMTP and POP3 alike, each with what to do.
TEST(WindowLife, ASessionTheSysopStartedShowsOneBoxForSmtpAndPop3)
{
    WindowFixture w;
    w.writeSendingStation();
    // POP3 on port 2, so the two failures differ.
    w.files().main(test::LocalServers(w.dir.path(), 1, 2));
    w.form->FormCreate();
    w.form->show();
    BoxAnswerer boxes(QMessageBox::Ok);
    w.form->GOClick();
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
    const QString box = boxes.texts.first();
    EXPECT_TRUE(box.contains(QStringLiteral("SMTP: Connection to 127.0.0.1:1 refused"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("POP3: Connection to 127.0.0.1:2 refused"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("What to do: Nothing takes connections on that port")))
        << box.toStdString();
    // The Status tab keeps the advice after the box is gone.
    EXPECT_TRUE(w.form->tabStatus->Notice->text().contains(QStringLiteral("What to do: ")))
        << w.form->tabStatus->Notice->text().toStdString();
    EXPECT_TRUE(w.form->StatusPanel[1]->toolTip().contains(QStringLiteral("What to do: ")))
        << w.form->StatusPanel[1]->toolTip().toStdString();
}

// The Stop button ends the session at its next safe point, through the
// session's end, with "aborted by user" and no box.
TEST(WindowLife, StopEndsTheSessionWithAbortedByUser)
{
    WindowFixture w;
    w.writeSendingStation();
    w.form->FormCreate();
    w.form->show();
    EXPECT_FALSE(w.form->ButtonStop->isEnabled());
    bool wasEnabled = false;
    QTimer::singleShot(0, w.form.get(), [&] {
        wasEnabled = w.form->ButtonStop->isEnabled();
        w.form->ButtonStop->click();
    });
    BoxAnswerer boxes(QMessageBox::Ok);
    w.form->GOClick();
    EXPECT_TRUE(wasEnabled);
    EXPECT_FALSE(w.form->ButtonStop->isEnabled());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    const QStringList m = w.logMessages();
    EXPECT_TRUE(m.contains(QStringLiteral("aborted by user")));
    EXPECT_TRUE(m.filter(QStringLiteral("SMTP")).isEmpty());
    EXPECT_TRUE(m.contains(QStringLiteral("--------- D O N E -----------")));
    EXPECT_EQ(w.form->StatusPanel[1]->text().mid(6), QStringLiteral("temporary: aborted by user"));
    EXPECT_TRUE(QFile::exists(w.path(QStringLiteral("exp/gate.out"))));
}

// Closing during a session waits for its safe point: the session ends
// through its end ("aborted by user", no connection error), then the program.
TEST(WindowLife, ExitDuringASessionStopsItFirst)
{
    WindowFixture w;
    w.writeSendingStation();
    w.form->FormCreate();
    w.form->show();
    QTimer::singleShot(0, w.form.get(), [&] {
        AnswerNextBox(QMessageBox::Yes);
        w.form->close();
        EXPECT_FALSE(w.form->exitRequested()) << "not while the session runs";
    });
    w.form->GOClick();
    EXPECT_TRUE(w.form->exitRequested());
    const QStringList m = w.logMessages();
    EXPECT_TRUE(m.contains(QStringLiteral("aborted by user")));
    EXPECT_TRUE(m.filter(QStringLiteral("ERROR")).isEmpty()) << m.join(QLatin1Char('|')).toStdString();
}

TEST(WindowLife, TheMemoFollowsTheNewestLineUnlessScrolledUp)
{
    WindowFixture w;
    // Lines written before the window is shown (start-up) end in view too.
    for (int i = 0; i < 30; ++i)
        w.form->addMemoLine(QStringLiteral("start-up %1").arg(i));
    w.form->show();
    QApplication::processEvents();
    EXPECT_EQ(w.form->tabStatus->Memo1->verticalScrollBar()->value(),
              w.form->tabStatus->Memo1->verticalScrollBar()->maximum());
    QPlainTextEdit *memo = w.form->tabStatus->Memo1;
    QScrollBar *bar = memo->verticalScrollBar();
    for (int i = 0; i < 60; ++i)
        w.form->addMemoLine(i % 7 == 0 ? QStringLiteral("SMTP Exception Error! ") + QString(300, QLatin1Char('x'))
                                       : QStringLiteral("line %1").arg(i));
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0) << "long lines wrap";

    bar->setValue(0);
    w.form->addMemoLine(QStringLiteral("while reading"));
    EXPECT_EQ(bar->value(), 0) << "the user's place is kept";
    bar->setValue(bar->maximum());
    w.form->addMemoLine(QStringLiteral("-------------- R E A D Y ---------------"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(WindowLife, TheHistoryStripShowsItsFile)
{
    WindowFixture w;
    w.write(QStringLiteral("history.log"), "2026-12-21T10:42:00\tdone\tsent 3, received 5\r\n"
                                           "2026-12-21T11:00:00\ttemporary\tSMTP 127.0.0.1:25 refused\r\n"
                                           "2026-12-21T11:30:00\tfailed\t550 no such user\r\n");
    w.form->FormCreate();
    const QList<QLabel *> marks = w.form->tabStatus->History->marks();
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks.at(0)->toolTip(), QStringLiteral("Mon 21 Dec 10:42 sent 3, received 5"));
    EXPECT_EQ(marks.at(1)->toolTip(), QStringLiteral("Mon 21 Dec 11:00 temporary: SMTP 127.0.0.1:25 refused"));
    EXPECT_EQ(marks.at(2)->accessibleName(), QStringLiteral("Mon 21 Dec 11:30 failed: 550 no such user"));
    // Three different marks, not three colours only.
    EXPECT_EQ(QSet<QString>({marks.at(0)->text(), marks.at(1)->text(), marks.at(2)->text()}).size(), 3);
    EXPECT_EQ(w.form->lastResult(), QStringLiteral("11:30 failed: 550 no such user"));
}
