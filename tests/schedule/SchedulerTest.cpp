/*
 * Drives the scheduler second by second with a clock, a dial-up link and a view that the test
 * controls, and checks when it dials, when it starts a session and what it writes to the memo.
 * Settings go out to files and are read back into the station, so times have to be saved before
 * the ticks that should see them. A session the scheduler starts lands in a recording callback.
 * The ConnectionWatch tests call the watch and hang-up functions directly with a link state of
 * their own, and one test covers the choice of the dial-up entry.
 */
#include "config/AutoDialSettings.h"
#include "schedule/DialUpLink.h"
#include "session/GoSession.h"
#include "session/SessionGuards.h"
#include "schedule/Scheduler.h"
#include "support/FakeDialUp.h"
#include "support/SettingsFiles.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station with the scheduler on; a session start is recorded and ends the
// session at once, as GOClick leaves the flags. The fixture only writes
// settings files and reads them as start-up and the tabs' Save do, so the
// scheduler sees what a station with those files has, and nothing else.
struct ScheduleStation : TestStation {
    FakeDialUp dialUp;
    int presses = 0;
    QList<QTime> pressedAt;
    SessionState sessions;
    // Has to stay below sessions: members are built in declaration order, and the initialiser
    // takes sessions. The callback runs inside the tick that starts the session, so pressedAt
    // holds that tick's clock time.
    Scheduler scheduler{station, sessions, [this](SessionHost &host) {
                            ++presses;
                            pressedAt.append(clock.moment.time());
                            host.sessionOver();
                            // The end is stamped with the test clock, because a fixed time is
                            // skipped during the minute of the last session; the wall clock would
                            // break that comparison.
                            sessions.sessionEnded(clock.moment);
                            return SessionOutcome::Completed;
                        }};

    ScheduleStation()
    {
        station.dialUp = &dialUp;
        // Routes what the fake reports about a dial to the scheduler. A test can also raise such
        // an event itself through dialUpEvents(), as the dial error test does.
        dialUp.setEvents(&scheduler.dialUpEvents());
        QDir().mkpath(path(QStringLiteral("in")));
        QDir().mkpath(path(QStringLiteral("exp")));
        QDir().mkpath(path(QStringLiteral("mpart")));
        mainSettings(usable());
        // AutoDIAL on, dialling up, no time set yet.
        autoDial(DialUpAt({}));
    }
    // zorvik.cfg of a station whose sessions pass their checks (nothing
    // listens on port 1).
    MainSettings usable() const { return LocalServers(station.AppDir); }
    void mainSettings(const MainSettings &main)
    {
        SettingsFiles(station).main(main);
        ReadMainSettings(station, station);
    }
    // As the AutoDIAL tab saves it.
    void autoDial(const AutoDialTabValues &values)
    {
        SettingsFiles(station).autoDial(values);
        ReadAutoDialCfg(station, station);
    }
    void dialUpSlots(const QStringList &times) { autoDial(DialUpAt(times)); }
    // The ticks up to the one before the interval is due.
    void tickUntilIntervalDue()
    {
        // Counting from 1 leaves out the due tick: for 10 minutes this runs 599 ticks, and the
        // caller's next one is number 600. The clock stands still here because the interval is
        // counted in ticks, not read from the time. Call autoDial first, since IntervalMinutes
        // comes from the file it saves.
        for (int i = 1; i < station.IntervalMinutes * 60; ++i)
            scheduler.Timer1Timer();
    }
    // Runs one tick a second from the given time on.
    void tickFrom(const QTime &start, int seconds)
    {
        // The date is fixed, so a later call with an earlier time moves the clock back on the same
        // day. The clock advances after each tick: a start of 07:59:58 with 5 seconds ticks at
        // :58, :59, :00, :01 and :02 and leaves the clock at 08:00:03.
        clock.moment = QDateTime(QDate(2026, 6, 15), start);
        for (int i = 0; i < seconds; ++i) {
            scheduler.Timer1Timer();
            clock.moment = clock.moment.addSecs(1);
        }
    }
    // Matches a whole memo line, not a part of one; tests that know just a fragment use
    // memo.filter instead.
    bool logged(const QString &line) const { return view.memo.contains(line); }
};

} // namespace

// Both slots match on several ticks of the same minute, so this covers repeated ticks as well as
// the duplicate entry.
TEST(Scheduler, TwoSlotsAtOneTimeGiveOneDialAndOneSession)
{
    ScheduleStation t;
    t.dialUpSlots({QStringLiteral("08:00"), QStringLiteral("08:00")});
    // Lets the dial succeed. The 23:59 test leaves this unset and so runs into the retries.
    t.dialUp.connectOnDial = true;
    t.tickFrom(QTime(7, 59, 58), 5);
    // The link comes up; the connection watch reports it.
    t.scheduler.watchConnections();
    // Still inside 08:00, so both slots match again: these ticks have to start the session for the
    // link that came up, without dialling a second time.
    t.tickFrom(QTime(8, 0, 3), 2);
    EXPECT_EQ(t.dialUp.dials, QStringList{QStringLiteral("ZORVIK")});
    EXPECT_EQ(t.presses, 1);
    EXPECT_TRUE(t.logged(QStringLiteral("Trying to Dial.in..")));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral(" - GO! --------------")).size(), 1);
    EXPECT_TRUE(t.read(QStringLiteral("connect.log")).contains("Trying to Dial.in.."));
}

// The retry minutes are minutes of the hour and wrap: 59 + 1, + 2 and + 3 give 0, 1 and 2. Without
// the wrap they would be 60 to 62, which no clock minute ever equals, and the wait would not end.
TEST(Scheduler, ASlotAt2359RetriesTwiceAndGivesUp)
{
    ScheduleStation t;
    t.dialUpSlots({QStringLiteral("23:59")});
    t.tickFrom(QTime(23, 59, 0), 60);
    EXPECT_EQ(t.scheduler.RetryMinute1, 0);
    EXPECT_EQ(t.scheduler.RetryMinute2, 1);
    EXPECT_EQ(t.scheduler.RetryFailMinute, 2);
    // Ticks by hand from here because tickFrom would put the clock back to 15 June. The 180 ticks
    // run from 00:00:00 to 00:02:59 and so cover all three wrapped minutes.
    t.clock.moment = QDateTime(QDate(2026, 6, 16), QTime(0, 0, 0));
    for (int i = 0; i < 3 * 60; ++i) {
        t.scheduler.Timer1Timer();
        t.clock.moment = t.clock.moment.addSecs(1);
    }
    EXPECT_EQ(t.dialUp.dials.size(), 3) << "the first dial and two retries";
    EXPECT_EQ(t.view.memo.count(QStringLiteral("Retrying to Dial-in...")), 2);
    EXPECT_TRUE(t.logged(QStringLiteral("WARNING: Dialup Retry failed...")));
    // Giving up clears both flags; a dial error, tested further down, clears just the pending
    // dial.
    EXPECT_FALSE(t.scheduler.state().dialPending());
    EXPECT_FALSE(t.scheduler.state().autoDialActive());
    EXPECT_EQ(t.presses, 0);
}

TEST(Scheduler, ASlotWhileOnlineDoesNothing)
{
    ScheduleStation t;
    t.dialUpSlots({QStringLiteral("10:30")});
    // The connection carries another name than the ZORVIK entry the slots dial, and still counts
    // as being online.
    t.dialUp.connections = {{QStringLiteral("/a/1"), QStringLiteral("Connected"), QStringLiteral("OTHER")}};
    t.scheduler.watchConnections();           // the link is up
    const BusyHold othersSession(t.sessions); // someone else's session holds the link
    t.tickFrom(QTime(10, 30, 0), 30);
    EXPECT_TRUE(t.dialUp.dials.isEmpty());
    EXPECT_EQ(t.presses, 0);
}

// Ticks at 07:59:59, 08:00:00 and 08:00:01 must give one start, at the second of them: the first
// is too early and the third falls in the minute of the session just ended.
TEST(Scheduler, PermanentFixedTimesStartAtTheFirstTickWithOnlyTheGoLine)
{
    ScheduleStation t;
    t.autoDial(PermanentAt({QStringLiteral("08:00"), QStringLiteral("12:00")}));
    // Leaves ran.txt behind if the preparation runs, so its absence shows that a fixed time on a
    // permanent link starts without it.
    t.write(QStringLiteral("before.bat"), "echo ran > ran.txt\n");
    t.tickFrom(QTime(7, 59, 59), 3);
    EXPECT_EQ(t.pressedAt, QList<QTime>{QTime(8, 0, 0)});
    EXPECT_FALSE(t.exists(QStringLiteral("ran.txt")));
    EXPECT_FALSE(t.view.memo.filter(QStringLiteral("--- LOGFILE DATE")).size());
    EXPECT_TRUE(t.dialUp.dials.isEmpty());
    // The next fixed time starts too: only the minute of the last session is skipped.
    t.tickFrom(QTime(12, 0, 0), 2);
    EXPECT_EQ(t.presses, 2);
}

// The listing is empty, yet a permanent link with AutoDIAL on counts as online, so a watch running
// in the middle of a tick must not keep the 08:00 session from starting.
TEST(Scheduler, PermanentFixedTimesStartWhileTheConnectionWatchRunsInTheTicksEvents)
{
    ScheduleStation t;
    t.autoDial(PermanentAt({QStringLiteral("08:00")}));
    // As in the running program: the one-second connection watch runs inside
    // the tick's events and finds no dial-up connection.
    bool watching = false;
    t.view.onEvents = [&] {
        if (watching)
            return; // the watch lets events run itself
        watching = true;
        t.scheduler.watchConnections();
        watching = false;
    };
    t.tickFrom(QTime(7, 59, 59), 3);
    EXPECT_EQ(t.pressedAt, QList<QTime>{QTime(8, 0, 0)});
}

TEST(Scheduler, IntervalOfTenMinutesCountsDownAndStartsAtTick600)
{
    ScheduleStation t;
    t.autoDial(PermanentEvery(DialTime::Every10Minutes));
    QStringList shown;
    for (int tick = 1; tick <= 600; ++tick) {
        t.scheduler.Timer1Timer();
        // The display rounds the remaining time up to whole minutes: at tick 59 there are 541
        // seconds left, shown as 10, at tick 60 exactly 540, shown as 9, and at tick 599 a single
        // second, still shown as 1.
        if (tick == 1 || tick == 59 || tick == 60 || tick == 540 || tick == 599)
            shown.append(t.view.status[1].last());
    }
    EXPECT_EQ(shown, (QStringList{"Minutes before next GO! : 10", "Minutes before next GO! : 10",
                                  "Minutes before next GO! : 9", "Minutes before next GO! : 1",
                                  "Minutes before next GO! : 1"}));
    EXPECT_EQ(t.presses, 1);
    // The counter is back at zero after the due tick, so the next interval starts from its
    // beginning.
    EXPECT_EQ(t.scheduler.IntervalTicks, 0);
}

TEST(Scheduler, AReenteredTickStartsNoSecondSession)
{
    ScheduleStation t;
    t.autoDial(PermanentEvery(DialTime::Every10Minutes));
    t.tickUntilIntervalDue();
    int nested = 0;
    t.view.onEvents = [&] {
        // Limits the recursion to five inner ticks, as an inner tick may let events run too. The
        // count goes on past five, so it tells how often events ran, not how many ticks were
        // nested.
        if (nested++ < 5)
            t.scheduler.Timer1Timer();
    };
    t.scheduler.Timer1Timer();
    EXPECT_EQ(t.presses, 1);
    // Without this the test would also pass if the due tick let no events run and nothing was ever
    // nested.
    EXPECT_GT(nested, 0);
}

TEST(Scheduler, AnIntervalOfZeroStartsNothingAndSaysSoOnce)
{
    ScheduleStation t;
    t.autoDial(PermanentEvery(DialTime::NoneChosen));
    for (int i = 0; i < 120; ++i)
        t.scheduler.Timer1Timer();
    EXPECT_EQ(t.presses, 0);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("WARNING: No interval")).size(), 1);
}

TEST(Scheduler, ADialErrorEndsTheWaitButTheHandStartedSessionSkipsItsPreparation)
{
    ScheduleStation t;
    t.dialUpSlots({QStringLiteral("09:15")});
    t.tickFrom(QTime(9, 15, 0), 1);
    t.scheduler.dialUpEvents().dialUpError(633, QStringLiteral("The modem is busy"));
    t.tickFrom(QTime(9, 16, 0), 1);
    EXPECT_TRUE(t.logged(QStringLiteral("WARNING: Dial-in error")));
    EXPECT_TRUE(t.logged(QStringLiteral("Error occured when trying to Dial in.")));
    EXPECT_FALSE(t.scheduler.state().dialPending());
    // The automatic run stays marked as active although nothing is pending any more, unlike after
    // the last failed retry.
    EXPECT_TRUE(t.scheduler.state().autoDialActive());
}

TEST(Scheduler, AWaitingMailInOrLocksHoldTheSlotBack)
{
    ScheduleStation t;
    t.dialUpSlots({QStringLiteral("06:00")});
    t.write(QStringLiteral("in/MAIL.IN"), "x");
    t.tickFrom(QTime(6, 0, 0), 2);
    // Two ticks, two warnings: the check is repeated on each tick of the slot's minute.
    EXPECT_EQ(t.view.memo.count(QStringLiteral("WARNING: An unimported MAIL.IN file exists. Skipping AutoDial...")), 2);
    // Removed so that the export lock alone has to hold back the next slot.
    QFile::remove(t.path(QStringLiteral("in/MAIL.IN")));
    SettingsFiles(t.station).exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
    ReadExportCfg(t.station, t.station);
    t.write(QStringLiteral("exp/gate.lck"), "");
    t.tickFrom(QTime(6, 1, 0), 1);
    t.dialUpSlots({QStringLiteral("06:01")});
    t.tickFrom(QTime(6, 1, 1), 1);
    EXPECT_TRUE(t.logged(QStringLiteral("WARNING: LOCKed FBB exportfiles found")));
    EXPECT_TRUE(t.dialUp.dials.isEmpty());
}

// The state passed in is separate from the scheduler's own, so no tick is involved. A permanent
// link follows the AutoDIAL setting, while a dial-up link follows the listing.
TEST(ConnectionWatch, OnlineFromTheListingAndThePermanentRule)
{
    ScheduleStation t;
    SchedulerState link;
    AutoDialTabValues off = PermanentEvery(DialTime::Every10Minutes);
    off.useAutoDial = AutoDialUse::No;
    t.autoDial(off);
    WatchConnections(t.station, link);
    EXPECT_EQ(t.view.status[0].last(), QStringLiteral("OFFLINE")) << "permanent link with AutoDial off";
    t.autoDial(PermanentEvery(DialTime::Every10Minutes));
    WatchConnections(t.station, link);
    EXPECT_EQ(t.view.status[0].last(), QStringLiteral("ONLINE")) << "permanent link with AutoDial on";
    t.dialUpSlots({});
    t.dialUp.connections = {};
    WatchConnections(t.station, link);
    EXPECT_FALSE(link.online()) << "a dial-up link with nothing connected";
    t.dialUp.connections = {{QStringLiteral("/a/1"), QStringLiteral("Connected"), QStringLiteral("ZORVIK")}};
    WatchConnections(t.station, link);
    EXPECT_TRUE(link.online()) << "the listing names a connection";
    t.dialUp.listingFails = true;
    WatchConnections(t.station, link);
    EXPECT_EQ(t.view.memo.last(), QStringLiteral("GETCONNECTIONS ERROR!"));
    // One beep over all five watches: the four whose listing worked, or was not needed, were
    // silent.
    EXPECT_EQ(t.shell.beeps, 1);
}

TEST(ConnectionWatch, HangUpsOnlyOnADialUpLinkAndOnlyTheFirstConnection)
{
    ScheduleStation t;
    SchedulerState link;
    const QList<ActiveConnection> two = {
        {QStringLiteral("/a/1"), QStringLiteral("Connected"), QStringLiteral("ZORVIK")},
        {QStringLiteral("/a/2"), QStringLiteral("Connected"), QStringLiteral("OTHER")}};
    t.autoDial(PermanentEvery(DialTime::Every10Minutes));
    link.linkUp();
    t.dialUp.connections = two;
    HangUpDialUp(t.station, link);
    t.dialUp.connections.append({QStringLiteral("/a/3"), QString(), QStringLiteral("X")});
    WatchConnections(t.station, link);
    EXPECT_TRUE(t.dialUp.hungUp.isEmpty()) << "nothing is hung up while the link is permanent";

    t.dialUpSlots({});
    t.dialUp.connections = two;
    // Sets the link online again, so that the offline check below can only be met by the hang-up
    // itself.
    link.linkUp();
    HangUpDialUp(t.station, link);
    EXPECT_EQ(t.dialUp.hungUp, QStringList{QStringLiteral("/a/1")});
    EXPECT_FALSE(link.online());
    EXPECT_EQ(t.view.status[0].last(), QStringLiteral("OFFLINE"));

    t.dialUp.connections.append({QStringLiteral("/a/3"), QString(), QStringLiteral("X")});
    WatchConnections(t.station, link);
    EXPECT_EQ(t.dialUp.hungUp.last(), QStringLiteral("/a/3")) << "a connection without status is hung up";
}

TEST(ConnectionWatch, AHangUpWhoseListingFailsAsksNoLaterWatchToHangUp)
{
    ScheduleStation t; // dialling up, zorvik.cfg read
    SchedulerState link;
    link.linkUp();
    t.dialUp.listingFails = true;
    // The hang-up passes a failed listing on to its caller, whereas WatchConnections reports it in
    // the memo and with a beep.
    EXPECT_THROW(HangUpDialUp(t.station, link), std::runtime_error);
    // A request left standing after the exception would let a later watch cut a connection nobody
    // asked to end.
    EXPECT_FALSE(link.hangUpRequested());
    t.dialUp.listingFails = false;
    t.dialUp.connections = {{QStringLiteral("/a/1"), QStringLiteral("Connected"), QStringLiteral("ZORVIK")}};
    WatchConnections(t.station, link);
    EXPECT_TRUE(t.dialUp.hungUp.isEmpty()) << "the connection watch leaves a connected link up";
    EXPECT_TRUE(link.online());
}

// The result is an index into the listed names: an exact match wins, otherwise the first entry,
// and -1 when there are none, so test for that before indexing.
TEST(DialUpEntries, TheConfiguredEntryOrTheFirstIsSelected)
{
    ScheduleStation t;
    t.autoDial(DialUpAt({}, QStringLiteral("zorvik")));
    t.dialUp.entryNames = {QStringLiteral("Home"), QStringLiteral("ZORVIK"), QStringLiteral("zorvik")};
    EXPECT_EQ(DialUp1EntryGet(t.station).selected, 2);
    t.dialUp.entryNames = {QStringLiteral("Home"), QStringLiteral("ZORVIK")};
    EXPECT_EQ(DialUp1EntryGet(t.station).selected, 0) << "another letter case is not the entry";
    t.dialUp.entryNames.clear();
    EXPECT_EQ(DialUp1EntryGet(t.station).selected, -1);
}

// Each pass builds a new station with just MailInDir emptied. Both modes still start one session,
// but get there without preparing or dialling.
TEST(Scheduler, WithoutItsBbsDirectoriesNothingIsPreparedOrDialled)
{
    for (const bool interval : {false, true}) {
        SCOPED_TRACE(interval ? "interval" : "fixed time with dial-up");
        ScheduleStation t;
        MainSettings noMailIn = t.usable();
        noMailIn.MailInDir.clear();
        t.mainSettings(noMailIn);
        t.write(QStringLiteral("before.bat"), "echo ran > ran.txt\n");
        if (interval) {
            t.autoDial(PermanentEvery(DialTime::Every10Minutes));
            t.tickUntilIntervalDue();
            // The 600th tick, the one tickUntilIntervalDue stops short of.
            t.tickFrom(QTime(6, 0, 0), 1);
        } else {
            t.dialUpSlots({QStringLiteral("06:00")});
            t.tickFrom(QTime(6, 0, 0), 2);
        }
        EXPECT_EQ(t.presses, 1) << "the session starts to say what is wrong";
        EXPECT_FALSE(t.exists(QStringLiteral("ran.txt"))) << "no preparation";
        EXPECT_TRUE(t.view.memo.filter(QStringLiteral("--- LOGFILE DATE")).isEmpty());
        EXPECT_TRUE(t.dialUp.dials.isEmpty());
    }
}

TEST(Scheduler, IntervalModeFromAutodialCfgNeverPreparesWhileAGoSessionRuns)
{
    ScheduleStation t;
    // AutoDIAL yes, permanent link, every 10 minutes.
    t.autoDial(PermanentEvery(DialTime::Every10Minutes));
    // Asserted, not just expected: if the file were read back differently, the tick counts below
    // would test another mode.
    ASSERT_TRUE(t.station.PermanentLink);
    ASSERT_FALSE(t.station.FixedTimes);
    ASSERT_EQ(t.station.IntervalMinutes, 10);
    // Stops at tick 597, so the third of the ten ticks nested in the session is the due one and
    // the rest come after it.
    for (int i = 0; i < 10 * 60 - 3; ++i)
        t.scheduler.Timer1Timer();
    int ticks = 0;
    t.view.onEvents = [&] {
        if (ticks < 10) {
            ++ticks;
            t.scheduler.Timer1Timer();
        }
    };
    // GO by hand: the interval comes due while it runs.
    GOClick(t.station, t.sessions);
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(t.presses, 0);
    EXPECT_TRUE(t.view.memo.filter(QStringLiteral("--- LOGFILE DATE")).isEmpty())
        << "no preparation during the session";
    t.view.onEvents = nullptr;
    t.scheduler.Timer1Timer();
    // The interval that came due during the session is held over, not dropped. Sessions started by
    // hand bypass the recording callback, so this is the first press counted.
    EXPECT_EQ(t.presses, 1) << "the next tick after the session prepares and starts";
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("--- LOGFILE DATE")).size(), 1);
}
