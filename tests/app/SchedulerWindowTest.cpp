#include "WindowFixture.h"
#include "app/TabAutoDial.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station whose scheduler is driven only by what autodial.cfg says, through
// the window's start-up and its one-second timers; the clock is the test's,
// and so is the moment each timer goes off: no test waits for one.
struct ScheduledWindow : WindowFixture {
    ScriptedServer smtp{"220 scripted ESMTP\r\n"};
    SmtpScript script;

    explicit ScheduledWindow(const AutoDialTabValues &autodial)
    {
        script.attach(smtp);
        QDir(dir.path()).mkpath(QStringLiteral("exp"));
        QDir(dir.path()).mkpath(QStringLiteral("in"));
        files().main(LocalServers(dir.path(), smtp.port())).autoDial(autodial);
        clock.moment = QDateTime(QDate(2026, 6, 15), QTime(7, 59, 58));
        form->FormCreate();
    }
    // The window's timers go off this many times at the given time of day,
    // each time through their connections, with the events after it.
    void runAt(const QTime &time, int ticks = 2)
    {
        clock.moment = QDateTime(QDate(2026, 6, 15), time);
        for (int i = 0; i < ticks; ++i) {
            for (QTimer *timer : {form->Timer1, form->Timer2})
                QMetaObject::invokeMethod(timer, "timeout");
            QApplication::processEvents();
        }
    }
    int sessions() const
    {
        return int(QString::fromLatin1(read(QStringLiteral("zorvik.log")))
                       .count(QStringLiteral("--------- D O N E -----------")));
    }
};

} // namespace

TEST(SchedulerWindow, AFixedTimeOnAPermanentLinkStartsOneSessionInItsMinute)
{
    ScheduledWindow w(PermanentAt({QStringLiteral("08:00")}));
    ASSERT_TRUE(w.form->Timer1->isActive());
    w.runAt(QTime(7, 59, 58));
    EXPECT_EQ(w.sessions(), 0) << "not before its minute";
    w.runAt(QTime(8, 0, 0));
    EXPECT_EQ(w.sessions(), 1) << w.read(QStringLiteral("zorvik.log")).toStdString();
    w.runAt(QTime(8, 0, 40));
    w.runAt(QTime(8, 1, 5));
    EXPECT_EQ(w.sessions(), 1) << "met once in its minute";
    EXPECT_FALSE(w.form->sessions().busy());
}

TEST(SchedulerWindow, ALateTickStillMeetsTheSlotItSkipped)
{
    ScheduledWindow w(PermanentAt({QStringLiteral("08:00")}));
    w.runAt(QTime(7, 59, 59), 1);
    // The machine was busy: the next tick comes at 08:01:10.
    w.runAt(QTime(8, 1, 10));
    EXPECT_EQ(w.sessions(), 1);
}

TEST(SchedulerWindow, AnUncheckedSlotAfterSaveNeverFires)
{
    ScheduledWindow w(PermanentAt({QStringLiteral("08:00"), QStringLiteral("08:05")}));
    TabAutoDial *tab = w.form->tabAutoDial;
    w.showPage(Page::AutoDial);
    ASSERT_TRUE(tab->CheckTime[0]->isChecked());
    tab->CheckTime[0]->setChecked(false);
    tab->ButtonSaveAutoDial->click();
    EXPECT_FALSE(tab->CheckTime[0]->isChecked()) << "the saved file says unchecked";
    EXPECT_FALSE(w.form->station().SlotChecked[0]);
    // A second save keeps it unchecked.
    tab->ButtonSaveAutoDial->click();
    EXPECT_TRUE(w.read(QStringLiteral("autodial.cfg")).startsWith("0\r\n1\r\n7\r\n\r\n0\r\n08:00\r\n1\r\n08:05\r\n"));
    w.runAt(QTime(8, 0, 0));
    EXPECT_EQ(w.sessions(), 0);
    w.runAt(QTime(8, 5, 0));
    EXPECT_EQ(w.sessions(), 1) << "the slot still checked fires";
}
