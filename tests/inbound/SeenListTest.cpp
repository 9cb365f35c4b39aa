/*
 * Checks seen.list, the record of messages already dealt with, both through whole receive sessions
 * and through SeenList on its own. The list keeps a message from being delivered twice: a pending
 * record goes to disk before the message's files take their names, and a delivered record follows
 * once they are in place. After a kill in between, RollBackPending, called before the next
 * session, removes the half-stored files so that the message can come again. A line begins with a
 * letter for its kind (P, D, N, S or F), followed by the percent-coded key of the message.
 */
#include "MailFixtures.h"
#include "Pop3Station.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/SeenList.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>

#include <sys/stat.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

struct SeenStation : Pop3Station {
    using Pop3Station::Pop3Station;
    QStringList files(const char *dir) const
    {
        // Dot files are listed too, so a temporary left behind makes a comparison fail.
        return QDir(path(QString::fromLatin1(dir))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Counts the commands that begin with verb, starting at index from. server.received grows over
    // all sessions of a station, so a test notes its size before the second session and passes
    // that in to count the second session alone.
    int sent(const QByteArray &verb, qsizetype from = 0) const
    {
        int n = 0;
        for (qsizetype i = from; i < server.received.size(); ++i)
            n += server.received.at(i).startsWith(verb) ? 1 : 0;
        return n;
    }
    QList<QByteArray> seenLines() const
    {
        // The file ends in a line end, so split yields an empty last piece. Without the empty
        // pieces there is one entry per record, in file order.
        QList<QByteArray> lines = read(QStringLiteral("seen.list")).split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
};

// The file's inode: a whole save puts a new file in place.
ino_t Inode(const QString &path)
{
    // A failed stat gives 0, so a caller must rule out 0 before comparing: two failures would
    // otherwise look like the same file.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The new header goes in front of the others, so mail must begin with its header lines and not
// with a blank one.
QByteArray WithMessageId(const QByteArray &id, const QByteArray &mail)
{
    return "Message-ID: " + id + "\r\n" + mail;
}

} // namespace

// The scripted server keeps every message whatever DELE said: a second
// session meets the mailbox a session killed before QUIT leaves.
TEST(SeenList, ASecondSessionAfterAKillBeforeQuitDeliversNothingAgain)
{
    // Both attachments have the same name, so a second delivery would show up as a further
    // numbered copy, such as 2gate.zip.
    const QByteArray one = FixtureMail("ZORVIK - EXPORTFILE - 1", "1", {{"filename=\"gate.zip\"", "PK-one"}});
    const QByteArray two = FixtureMail("ZORVIK - EXPORTFILE - 2", "2", {{"filename=\"gate.zip\"", "PK-two"}});
    struct Case {
        const char *name;
        bool noUidl;
        QList<QByteArray> messages;
        const char *keyTag;
    };
    // The letter in the key tells where it came from: U for the server's UIDL id, M for the
    // Message-ID header, H for a digest when there is neither. The space after the letter is
    // written as %20.
    const Case cases[] = {
        {"by UIDL", false, {one, two}, "D U%20"},
        {"by Message-ID", true, {WithMessageId("<1@b>", one), WithMessageId("<2@b>", two)}, "D M%20"},
        {"by digest", true, {one, two}, "D H%20"},
    };
    for (const Case &c : cases) {
        SeenStation t;
        t.script.noUidl = c.noUidl;
        t.script.messages = c.messages;
        ReceiveSequence(t.station, t.station, t.session);
        ReceiveSequence(t.station, t.station, t.session);
        EXPECT_EQ(t.files("atm"), (QStringList{"1gate.zip", "gate.zip"})) << c.name;
        EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "mes00002.txt", "totalmes.mes"})) << c.name;
        EXPECT_EQ(t.read(QStringLiteral("mes/totalmes.mes")).count("\r\n/EX\r\n"), 2) << c.name;
        EXPECT_EQ(t.script.deleted, (QList<int>{1, 2, 1, 2})) << c.name << ": the mode still deletes them";
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("was delivered in an earlier session")).size(), 2) << c.name;
        // With UIDL ids the known messages are recognised before a fetch, which makes 2 RETR in
        // all. Without them the key comes from the mail itself, so the second session fetches both
        // again, 4 in all, to find that they are known.
        EXPECT_EQ(t.sent("RETR"), c.noUidl ? 4 : 2) << c.name;
        const QList<QByteArray> lines = t.seenLines();
        ASSERT_EQ(lines.size(), 2) << c.name;
        for (const QByteArray &line : lines)
            EXPECT_TRUE(line.startsWith(c.keyTag)) << c.name << ": " << line.toStdString();
    }
}

TEST(SeenList, KeepsOnlyWhatTheServerStillHolds)
{
    SeenStation t;
    t.script.messages = {FixtureMail("a", "1"), FixtureMail("b", "2"), FixtureMail("c", "3")};
    t.script.uids = {"A", "B", "C"};
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.seenLines().size(), 3);
    // QUIT removed A and B; C is still there (say its DELE was lost) and D is new.
    t.script.messages = {FixtureMail("c", "3"), FixtureMail("d", "4")};
    // The ids are set by hand so that C keeps its id while its number changes from 3 to 1. POP3
    // message numbers hold for one session only and could not serve as keys.
    t.script.uids = {"C", "D"};
    ReceiveSequence(t.station, t.station, t.session);
    // A and B are dropped because the server no longer names them, which keeps the list from
    // growing without end.
    EXPECT_EQ(t.seenLines(), (QList<QByteArray>{"D U%20C", "D U%20D"}));
    EXPECT_EQ(t.files("mes").size(), 5) << "four messages, each once, and totalmes.mes";
}

TEST(SeenList, ModeTwoAsksForTheHeaderOfNewMessagesOnly)
{
    SeenStation t(2);
    t.script.messages = {FixtureMail("ZORVIK - EXPORTFILE", "1"), FixtureMail("private", "2"),
                         FixtureMail("Re: the ZORVIK gateway", "3"), FixtureMail("news", "4")};
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.sent("TOP"), 4);
    EXPECT_EQ(t.sent("RETR"), 2);
    // The first session had to ask for four headers. In the second, 2 and 4 are listed as not ours
    // and 1 and 3 as delivered, which leaves only message 5 to ask about.
    const qsizetype second = t.server.received.size();
    t.script.messages.append(FixtureMail("more news", "5"));
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.sent("TOP", second), 1) << "only message 5 is new";
    EXPECT_EQ(t.sent("RETR", second), 0);
    // Delivered messages that are still on the server are deleted once more, without being fetched
    // again.
    EXPECT_EQ(t.script.deleted, (QList<int>{1, 3, 1, 3}));
    const QList<QByteArray> lines = t.seenLines();
    // The three are messages 2, 4 and 5, whose subjects lack ZORVIK.
    EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(), [](const QByteArray &l) { return l.startsWith("N "); }), 3);
}

// A session that finds nothing new writes nothing; one that finds a message
// gone from the server writes the shorter list.
TEST(SeenList, AMailboxWithNothingNewLeavesTheListAsItWas)
{
    SeenStation t(2);
    t.script.messages = {FixtureMail("private", "1"), FixtureMail("news", "2")};
    ReceiveSequence(t.station, t.station, t.session);
    const QString list = SeenListPath(t.station);
    const QByteArray written = t.read(QStringLiteral("seen.list"));
    ASSERT_EQ(t.seenLines().size(), 2);
    const ino_t first = Inode(list);
    ASSERT_NE(first, ino_t(0));

    ReceiveSequence(t.station, t.station, t.session);
    // Comparing the content alone would miss a rewrite with the same bytes.
    EXPECT_EQ(Inode(list), first) << "rewritten although nothing changed";
    EXPECT_EQ(t.read(QStringLiteral("seen.list")), written);

    // With a message gone the list has to be written again, although nothing was fetched.
    t.script.messages.removeFirst();
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_NE(Inode(list), first);
    EXPECT_EQ(t.seenLines().size(), 1);
}

TEST(SeenList, APendingMessageOfAKilledSessionIsRemovedAndComesAgain)
{
    SeenStation t;
    t.script.messages = {FixtureMail("one", "1", {{"filename=\"gate.zip\"", "PK-one"}})};
    t.write(QStringLiteral("mes/totalmes.mes"), "OLD\r\n");
    // A kill after the message's files took their names, before it was recorded.
    t.write(QStringLiteral("atm/gate.zip"), "PK-one");
    t.write(QStringLiteral("mes/mes00001.txt"), "message file");
    t.write(QStringLiteral("mes/totalmes.mes"), "OLD\r\nSP ZX1ABC @ ZX3ABC < ZORVIK\r\nhalf a rec");
    // Spaces part the fields of a record, so a space inside a path has to be escaped; slashes may
    // stay as they are.
    const QByteArray atm = t.path(QStringLiteral("atm/gate.zip")).toUtf8().toPercentEncoding("/");
    const QByteArray mes = t.path(QStringLiteral("mes/mes00001.txt")).toUtf8().toPercentEncoding("/");
    // The 5 is the length of "OLD\r\n", where totalmes.mes ended before this message. Rolling back
    // cuts the file to 5 bytes, so the half-written record goes and the old one stays.
    t.write(QStringLiteral("seen.list"), "P U%20uid-1 5 " + atm + " " + mes + "\n");
    EXPECT_TRUE(SeenList::RollBackPending(t.station, SeenListPath(t.station)));
    EXPECT_EQ(t.files("atm"), QStringList());
    EXPECT_EQ(t.files("mes"), QStringList{QStringLiteral("totalmes.mes")});
    EXPECT_EQ(t.read(QStringLiteral("mes/totalmes.mes")), QByteArray("OLD\r\n"));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Recovery: ")).size(), 1);
    // The first call also cleared the pending record, so a second one finds nothing to do and
    // returns false.
    EXPECT_FALSE(SeenList::RollBackPending(t.station, SeenListPath(t.station)));

    // The message counts as new again, takes the names that the rollback freed and adds one whole
    // record.
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.files("atm"), QStringList{QStringLiteral("gate.zip")});
    EXPECT_EQ(t.read(QStringLiteral("mes/totalmes.mes")).count("/EX\r\n"), 1);
}

// A batch killed while its delivered records were written: the messages
// recorded as delivered keep their files and records, each one still pending
// loses its files, and totalmes.mes is cut back to where the first of those
// began (the records were appended in the order of the pending records).
TEST(SeenList, SeveralPendingMessagesRollBackFromTheFirstOneNotDelivered)
{
    SeenStation t;
    const auto encoded = [&t](const char *file) { return t.path(QLatin1String(file)).toUtf8().toPercentEncoding("/"); };
    for (const char *file : {"atm/a.zip", "mes/mes00001.txt", "atm/b.zip", "mes/mes00002.txt", "mes/mes00003.txt"})
        t.write(QLatin1String(file), file);
    // Message c was stopped before its attachment was renamed: its pending record names atm/c.zip,
    // but the disk has only this temporary. The rollback has to remove that as well, and the
    // listing of atm below would show it.
    t.write(QStringLiteral("atm/.zorvik-tmp.c.zip"), "c not renamed yet");
    t.write(QStringLiteral("mes/totalmes.mes"), "OLD\r\nrecord a\r\nrecord b\r\nrecord c\r\n");
    // OLD takes 5 bytes and each record 10, so a, b and c start at 5, 15 and 25. The last line
    // makes a delivered, which leaves b as the first one pending: totalmes.mes is cut to 15 bytes
    // and keeps record a.
    t.write(QStringLiteral("seen.list"), "D U%20old\n"
                                         "P U%20a 5 " +
                                             encoded("atm/a.zip") + " " + encoded("mes/mes00001.txt") +
                                             "\n"
                                             "P U%20b 15 " +
                                             encoded("atm/b.zip") + " " + encoded("mes/mes00002.txt") +
                                             "\n"
                                             "P U%20c 25 " +
                                             encoded("atm/c.zip") + " " + encoded("mes/mes00003.txt") +
                                             "\n"
                                             "D U%20a\n");
    EXPECT_TRUE(SeenList::RollBackPending(t.station, SeenListPath(t.station)));
    EXPECT_EQ(t.files("atm"), QStringList{QStringLiteral("a.zip")});
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "totalmes.mes"}));
    EXPECT_EQ(t.read(QStringLiteral("mes/totalmes.mes")), QByteArray("OLD\r\nrecord a\r\n"));
    const QStringList recovery = t.view.memo.filter(QStringLiteral("Recovery: "));
    ASSERT_EQ(recovery.size(), 1);
    EXPECT_TRUE(recovery.first().contains(QStringLiteral("2 messages"))) << recovery.first().toStdString();
    // The list has been written whole: the pending lines are gone, a is left with a single line,
    // and the older entry is kept.
    EXPECT_EQ(t.seenLines(), (QList<QByteArray>{"D U%20a", "D U%20old"}));
    EXPECT_FALSE(SeenList::RollBackPending(t.station, SeenListPath(t.station)));
}

// After one whole save a message only appends its two records, so its cost
// does not grow with the list; read back, later records win and a record a
// kill cut short counts for nothing.
TEST(SeenList, RecordsAreAppendedAfterAWholeSaveAndReadBackInOrder)
{
    TestStation t;
    const QString path = SeenListPath(t.station);
    const QString file = t.path(QStringLiteral("mes/mes00002.txt"));
    const QByteArray encodedFile = file.toUtf8().toPercentEncoding("/");
    {
        SeenList list(path);
        list.markNotOurs("U n");
        // begin takes the key, the length to cut totalmes.mes back to, and the files to remove if
        // the message is never marked delivered.
        list.begin("U a", 7, {t.path(QStringLiteral("mes/mes00001.txt"))});
        const QByteArray whole = t.read(QStringLiteral("seen.list"));
        EXPECT_TRUE(whole.startsWith("N U%20n\nP U%20a 7 ")) << "the first record writes the whole list";
        list.delivered("U a");
        EXPECT_EQ(t.read(QStringLiteral("seen.list")), whole + "D U%20a\n");
        list.begin("U b", 9, {file});
        EXPECT_EQ(t.read(QStringLiteral("seen.list")), whole + "D U%20a\nP U%20b 9 " + encodedFile + "\n");
    }
    // Killed while b was pending, in the middle of one more record.
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::Append));
    // With no line end behind it the record does not count. Taken as complete, it would mark the
    // key "U ", a letter and a space, as delivered.
    out.write("D U%20");
    out.close();
    t.write(QStringLiteral("mes/mes00002.txt"), "half delivered");

    SeenList back(path);
    EXPECT_EQ(back.state("U n"), SeenList::State::NotOurs);
    EXPECT_EQ(back.state("U a"), SeenList::State::Delivered);
    // A pending message reads as unknown, so a later session fetches it again instead of taking it
    // for delivered.
    EXPECT_EQ(back.state("U b"), SeenList::State::Unknown);
    EXPECT_EQ(back.state("U "), SeenList::State::Unknown) << "the record cut short";
    EXPECT_TRUE(back.rollBack(t.station)) << "b was pending";
    EXPECT_FALSE(QFile::exists(file));
    // Writing the list whole drops the pending line of b and the cut-off tail. A record appended
    // straight after that tail would have run into it on the same line.
    EXPECT_EQ(t.read(QStringLiteral("seen.list")), QByteArray("D U%20a\nN U%20n\n")) << "rolled back: written whole";
}

// Every kind of record comes back as it was written, keys with escapes
// included; so does a line written by hand with an escape cut short.
TEST(SeenList, EveryRecordReadsBackAsItWasWritten)
{
    TestStation t;
    const QString path = SeenListPath(t.station);
    // The space and the percent sign both have to be escaped in the record: one parts the fields,
    // the other starts an escape.
    const QString file = t.path(QStringLiteral("mes/mes 1%.txt"));
    t.write(QStringLiteral("mes/mes 1%.txt"), "pending");
    const QByteArray oddId = "M <a b%c@d.e>";
    {
        SeenList list(path);
        list.markNotOurs(oddId);
        list.markNotOurs("U n");
        // The two entries so far are written as a whole and the calls below add the other kinds of
        // record, so reading back covers both ways of writing.
        list.save();
        list.delivered("U d");
        list.setAside("U s", QStringLiteral("too large for 100 %"));
        list.noteFetchFailure("U f");
        list.noteFetchFailure("U f");
        list.begin("U p", 7, {file});
    }
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write("N U%2\n");
    out.close();

    SeenList back(path);
    EXPECT_EQ(back.state(oddId), SeenList::State::NotOurs);
    EXPECT_EQ(back.state("U n"), SeenList::State::NotOurs);
    EXPECT_EQ(back.state("U d"), SeenList::State::Delivered);
    EXPECT_EQ(back.state("U s"), SeenList::State::SetAside);
    EXPECT_EQ(back.state("U p"), SeenList::State::Unknown);
    EXPECT_EQ(back.state("U%2"), SeenList::State::NotOurs) << "a '%' without two digits after it is itself";
    // Two failures were noted before the list was read back, so this one makes 3: the count
    // carries over from one session to the next.
    EXPECT_EQ(back.noteFetchFailure("U f"), 3);
    EXPECT_TRUE(back.rollBack(t.station)) << "p was pending";
    // The file is gone only if its path, with the space and the percent sign, came back from the
    // record unchanged.
    EXPECT_FALSE(QFile::exists(file));
}

// A session whose listing names nothing the list does not already hold
// still forgets a fetch failure of a message that has left the server.
TEST(SeenList, AFailureOfAMessageGoneFromTheServerIsForgottenWhenNothingElseChanged)
{
    SeenStation t(2);
    t.script.messages = {FixtureMail("private", "1")};
    // The N line matches the one message on the server, so that message gives no reason to save.
    // The F line holds 2 failures for an id the server no longer names, and dropping it must be
    // enough to have the list written.
    t.write(QStringLiteral("seen.list"), "N U%20uid-1\nF U%20gone 2\n");
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.seenLines(), QList<QByteArray>{"N U%20uid-1"});
    // Message 1 is already known as not ours, so even mode 2 has no need of its header.
    EXPECT_EQ(t.sent("TOP"), 0);
}
