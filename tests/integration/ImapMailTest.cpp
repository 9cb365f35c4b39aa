/*
 * Runs whole receive sessions against a mail server on the loopback address and compares both ends
 * afterwards: the files written under the station's directory and the messages left in the
 * mailbox. A test starts a MailStack, builds an ImapStation on its port, delivers messages and
 * then runs the receive sequence, some tests more than once to see what a later session makes of
 * an earlier one. The station's directory persists between those sessions, so file and record
 * counts are running totals. One test swaps the station's connections for a transport that breaks
 * off in mid-session.
 */
#include "../inbound/MailFixtures.h"
#include "config/ImportSettings.h"
#include "inbound/ImapReceive.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/SeenList.h"
#include "platform/ConnectionFactory.h"
#include "platform/LineChannel.h"
#include "support/MailStack.h"
#include "support/ScriptedConnections.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The constructor reads the port from the stack, so the stack must be up before a station is
// built; the tests assert running() first.
struct ImapStation : TestStation {
    ImapStation(const MailStack &stack, int mode, const QString &keep = {})
    {
        for (const char *dir : {"atm", "mes", "in", "backup/s"})
            QDir().mkpath(path(QString::fromLatin1(dir)));
        Station &s = station;
        // The Pop fields hold host and port for IMAP as well; ImportProtocol below selects the
        // protocol.
        s.PopHost = QStringLiteral("127.0.0.1");
        s.PopPort = QString::number(stack.imapPort);
        s.UserId = QStringLiteral("bob");
        s.Password = QStringLiteral("bob-pw");
        // The mode is a position in the choice list. In these tests 1 takes every message within
        // the size limit, and 2 only those whose subject marks them as ours.
        s.DownloadMode = ChoiceAtPosition<DownloadChoice>(mode);
        s.ImportAction = ImportActionChoice::MailIn;
        s.ImportProtocol = MailProtocol::Imap;
        s.ImportKeepFolder = keep;
        s.MailInDir = path(QStringLiteral("in"));
        session.BackupDir = path(QStringLiteral("backup/s"));
    }
    QStringList messageFiles() const
    {
        // The pattern matches mes00001.txt but not totalmes.mes, which lies in the same directory
        // and would otherwise raise the count by one.
        return QDir(path(QStringLiteral("mes"))).entryList({QStringLiteral("mes0*")}, QDir::Files, QDir::Name);
    }
    // Counts the /EX lines that end the records. With the line breaks in the pattern, the same
    // letters inside a longer line do not count.
    int records() const { return int(read(QStringLiteral("mes/totalmes.mes")).count("\r\n/EX\r\n")); }
};

const QString Bob = QStringLiteral("bob");

// The number goes into the subject so that a test can tell which message ended up in which file.
QByteArray Ours(int n)
{
    return FixtureMail("ZORVIK - EXPORTFILE - " + QByteArray::number(n), "ours");
}

// A kill of the program at the moment EXPUNGE would go out: the STORE before
// it has reached the server, nothing after it does.
struct Killed {};

// Passes everything to a real LineChannel until EXPUNGE is about to be written. From then on open,
// startTls, read, write and close throw, so the session cannot finish its dialogue while
// unwinding. The deadline setters, abort and the queries do not throw.
class KilledAtExpunge : public LineTransport {
public:
    void open(const Endpoint &endpoint, int idleMs, qint64 sessionMs) override
    {
        alive();
        real_.open(endpoint, idleMs, sessionMs);
    }
    void startTls() override { alive(), real_.startTls(); }
    QByteArray readPart(qsizetype maxBytes, bool &complete) override
    {
        alive();
        return real_.readPart(maxBytes, complete);
    }
    void write(const QByteArray &bytes) override
    {
        alive();
        // Looks for the word anywhere in the bytes, so UID EXPUNGE triggers it too. The flag is
        // set before the throw, and the abort drops the connection without the command having been
        // sent.
        if (bytes.contains("EXPUNGE")) {
            killed_ = true;
            real_.abort();
            throw Killed{};
        }
        real_.write(bytes);
    }
    void setStepDeadline(qint64 ms, const QString &step) override { real_.setStepDeadline(ms, step); }
    void extendMessageDeadline(qint64 ms) override { real_.extendMessageDeadline(ms); }
    void close() override { alive(), real_.close(); }
    void abort() override { real_.abort(); }
    bool isOpen() const override { return !killed_ && real_.isOpen(); }
    bool hostNotFound() const override { return real_.hostNotFound(); }
    QString peer() const override { return real_.peer(); }

private:
    void alive() const
    {
        // Killed derives from nothing, so handlers for Failure or std::exception do not catch it.
        if (killed_)
            throw Killed{};
    }
    LineChannel real_;
    bool killed_ = false;
};

} // namespace

// Both download modes with both ways of removing what was taken.
TEST(ImapMail, ModesOneAndTwoRemoveByExpungeOrMoveIntoTheKeepingFolder)
{
    struct Case {
        int mode;
        QString keep;
    };
    for (const Case &c :
         {Case{1, {}}, Case{2, {}}, Case{1, QStringLiteral("Taken")}, Case{2, QStringLiteral("Gate.Taken")}}) {
        SCOPED_TRACE(QStringLiteral("mode %1, keep \"%2\"").arg(c.mode).arg(c.keep).toStdString());
        // A new stack and station for each case, so counts and file numbers start afresh.
        MailStack stack({QStringLiteral("bob:bob-pw")});
        ASSERT_TRUE(stack.running()) << stack.error().toStdString();
        ImapStation t(stack, c.mode, c.keep);
        stack.deliver(Bob, Ours(1));
        // The foreign letter lies between the two of ours, so mode 2 has to pass over it and go on
        // to the third message.
        stack.deliver(Bob, FixtureMail("a private letter", "hello"));
        stack.deliver(Bob, Ours(2));
        ReceiveSequence(t.station, t.station, t.session);
        const int taken = c.mode == 1 ? 3 : 2;
        EXPECT_EQ(t.messageFiles().size(), taken);
        EXPECT_EQ(t.records(), taken);
        EXPECT_TRUE(t.read(QStringLiteral("mes/mes00001.txt")).contains("Subject: ZORVIK - EXPORTFILE - 1"));
        const QList<QByteArray> left = stack.messages(Bob);
        // Mode 1 leaves 3 - 3 = 0 messages, mode 2 leaves 3 - 2 = 1. It must be an ASSERT, because
        // first() below needs a non-empty list.
        ASSERT_EQ(left.size(), 3 - taken);
        if (c.mode == 2) {
            EXPECT_TRUE(left.first().contains("a private letter"));
        }
        if (!c.keep.isEmpty()) {
            EXPECT_EQ(stack.messages(Bob, c.keep).size(), taken);
        }
        EXPECT_EQ(t.session.SessionReceived, taken);
    }
}

// A second session delivers only what came since; a folder renumbered with a
// new UIDVALIDITY leaves the old keys, and the letter left in it is looked at
// again, not taken.
TEST(ImapMail, SeenListAcrossSessionsAndAChangedUidValidity)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    // Mode 2 keeps the private letter in the folder, which gives the later sessions something
    // already seen to meet again.
    ImapStation t(stack, 2);
    stack.deliver(Bob, FixtureMail("a private letter", "hello"));
    stack.deliver(Bob, Ours(1));
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.messageFiles().size(), 1);
    stack.deliver(Bob, Ours(2));
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.messageFiles().size(), 2);
    ASSERT_TRUE(stack.renumber(Bob, 4242));
    stack.deliver(Bob, Ours(3));
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.messageFiles().size(), 3);
    EXPECT_EQ(t.records(), 3);
    EXPECT_TRUE(t.read(QStringLiteral("mes/mes00003.txt")).contains("EXPORTFILE - 3"));
    ASSERT_EQ(stack.messages(Bob).size(), 1);
    EXPECT_TRUE(stack.messages(Bob).first().contains("a private letter"));
    // The letter was there when the folder was renumbered, the third came after.
    SeenList seen(SeenListPath(t.station));
    // Only the letter was left at the renumbering, so it became UID 1 under 4242 and the third
    // message got UID 2. The list is read from its file after the sessions have ended.
    EXPECT_EQ(seen.state(ImapClient::key(4242, 1)), SeenList::State::NotOurs);
    EXPECT_EQ(seen.state(ImapClient::key(4242, 2)), SeenList::State::Delivered);
}

// Killed after the messages were stored and marked, before the expunge: the
// next session removes them without delivering them again.
TEST(ImapMail, AKillBetweenStoreAndExpungeLosesNothingAndDoublesNothing)
{
    for (const QString &keep : {QString(), QStringLiteral("Taken")}) {
        SCOPED_TRACE(keep.toStdString());
        MailStack stack({QStringLiteral("bob:bob-pw")});
        ASSERT_TRUE(stack.running()) << stack.error().toStdString();
        // Built without a keeping folder in both passes, since the first session has to reach
        // EXPUNGE. The folder is set only for the second session.
        ImapStation t(stack, 1);
        for (int n = 1; n <= 3; ++n)
            stack.deliver(Bob, Ours(n));
        KilledAtExpunge killed;
        ImapOverTransport killedAtExpunge(killed);
        t.station.connections = &killedAtExpunge;
        EXPECT_THROW(ImapReceiveSequence(t.station, t.station, t.session), Killed);
        // The station holds a bare pointer to a local object, so the normal connections are put
        // back before the next session and before that object goes away.
        t.station.connections = &NetworkConnections::instance();
        EXPECT_EQ(t.messageFiles().size(), 3);
        EXPECT_EQ(stack.messages(Bob).size(), 3) << "marked but not expunged";
        t.station.ImportKeepFolder = keep;
        // Reset so that the zero expected below speaks for the second session alone.
        t.session.SessionReceived = 0;
        ReceiveSequence(t.station, t.station, t.session);
        EXPECT_EQ(t.messageFiles().size(), 3);
        EXPECT_EQ(t.records(), 3);
        EXPECT_EQ(t.session.SessionReceived, 0);
        EXPECT_EQ(stack.messages(Bob).size(), 0);
        if (!keep.isEmpty()) {
            EXPECT_EQ(stack.messages(Bob, keep).size(), 3);
        }
    }
}

TEST(ImapMail, AWrongPasswordIsAPermanentLoginFailure)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    ImapStation t(stack, 1);
    t.station.Password = QStringLiteral("wrong");
    stack.deliver(Bob, Ours(1));
    try {
        ReceiveSequence(t.station, t.station, t.session);
        // FAIL returns from the test and does not throw, so the handler below sees only failures
        // of the sequence.
        FAIL() << "no failure";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Permanent) << failure.text().toStdString();
        EXPECT_TRUE(failure.text().startsWith(QStringLiteral("Login refused"))) << failure.text().toStdString();
        // The password must not appear in the text shown to the user. As it is the plain word
        // "wrong", the message cannot use that word in any other sense either.
        EXPECT_FALSE(failure.text().contains(QStringLiteral("wrong")));
    }
    EXPECT_EQ(stack.messages(Bob).size(), 1);
}

// Dovecot's RFC822.SIZE of a message over the maximum: never fetched, its
// header held, left in the folder and passed over by the next session; the
// mail beside it comes.
TEST(ImapMail, AMessageOverTheMaximumStaysInTheFolderWithItsHeaderHeld)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    ImapStation t(stack, 1);
    t.station.MaxMessageMB = 1;
    const QByteArray line(998, 'x');
    QByteArray body;
    // Each line adds 1000 bytes with its CRLF, so the loop stops at 1573 lines or 1,573,000 bytes,
    // the first step past 1,572,864 and well over the 1 MB maximum.
    while (body.size() < (3 << 19)) // 1.5 MB
        body += line + "\r\n";
    stack.deliver(Bob, "From: Station B <bob@localhost>\r\nSubject: ZORVIK - EXPORTFILE - huge\r\n\r\n" + body);
    // Delivered after the huge one, yet expected as mes00001: the held message neither stops the
    // session nor uses up a message number.
    stack.deliver(Bob, Ours(1));
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.messageFiles().size(), 1);
    EXPECT_TRUE(t.read(QStringLiteral("mes/mes00001.txt")).contains("EXPORTFILE - 1"));
    EXPECT_TRUE(t.read(QStringLiteral("held/held00001.hdr")).contains("Subject: ZORVIK - EXPORTFILE - huge"));
    EXPECT_FALSE(t.read(QStringLiteral("held/held00001.hdr")).contains(line)) << "the header only";
    EXPECT_EQ(t.session.SessionHeld, 1);
    ASSERT_EQ(stack.messages(Bob).size(), 1);
    EXPECT_TRUE(stack.messages(Bob).first().contains("EXPORTFILE - huge"));

    // A new session object clears the counters but also the backup directory, which has to be set
    // again. The station is kept, and with it what was recorded about the held message.
    t.session = RunningSession();
    t.session.BackupDir = t.path(QStringLiteral("backup/s"));
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.session.SessionHeld, 0) << "held once, then passed over";
    EXPECT_EQ(t.messageFiles().size(), 1);
    EXPECT_EQ(stack.messages(Bob).size(), 1);
    EXPECT_TRUE(t.view.memo.join(QLatin1Char('\n')).contains(QStringLiteral("was set aside in an earlier session")));
}
