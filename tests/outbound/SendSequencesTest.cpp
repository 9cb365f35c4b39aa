/*
 * Runs the send stage end to end against a scripted SMTP server and checks what reaches the
 * server, the log, the disk and the exit status. Rows and files are put into a station, CreateZips
 * or the test itself places the archives there, and SendSingle or SendMultipart then mails them,
 * so the archives must exist before the send. Server faults are set on the script before sending.
 * An accepted archive is backed up and removed with its export text, while a refused one stays and
 * is recorded in the send queue. The journal tests cover the gap between the server's acceptance
 * and that clean-up.
 */
#include "SendStation.h"
#include "outbound/SendJournal.h"
#include "outbound/SendSequences.h"
#include "outbound/SendSequencesQueue.h"
#include "outbound/ZipPackaging.h"
#include "support/MimeRead.h"
#include "support/ScriptedServer.h"
#include "support/ZipRead.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using zorvik::test::Parse;
using zorvik::test::Parsed;
using zorvik::test::SendStation;
using zorvik::test::SmtpScript;

TEST(SendSingle, TheExactDialogueHeadersBodyAndCleanUp)
{
    SendStation t;
    const QByteArray text = "SB ALL @ WW < A\r\n.starts with a dot\r\n/EX\r\n";
    t.single(0, QStringLiteral("gate.out"), QStringLiteral("b@x.org"), text);
    // The include text becomes part of the mail body, so its second line starts with a dot inside
    // DATA. SMTP doubles such a dot on the wire and the receiver takes one off again; the body
    // check below expects exactly one.
    t.write(QStringLiteral("include.txt"), "Greetings from the\r\n.dotted station\r\n");
    CreateZips(t.station, t.station, t.session);
    // The bytes are read before the send because a delivered archive leaves the station directory;
    // they are compared with the attachment further down.
    const QByteArray archive = t.read(QStringLiteral("gate.zip"));
    SendSingle(t.station, t.station, t.session);

    EXPECT_EQ(t.commands(), (QStringList{"EHLO zx1abc", "RSET", "MAIL FROM:<zx1abc@example.org>", "RCPT TO:<b@x.org>",
                                         "DATA", ".", "QUIT"}));
    // This looks at each raw line the server got, message text included, which commands() would
    // have filtered out.
    for (const QByteArray &line : t.server.received)
        EXPECT_FALSE(line.contains("never-on-the-wire"));
    ASSERT_EQ(t.script.messages.size(), 1);
    const Parsed m = Parse(t.script.messages[0]);
    EXPECT_EQ(m.subject, QStringLiteral("ZORVIK - EXPORTFILE - Mon, 5 Jun 2000 14:05:09  123"));
    EXPECT_EQ(m.from, QStringLiteral("Velko Z <zx1abc@example.org>"));
    EXPECT_EQ(m.to, QStringLiteral("b@x.org"));
    EXPECT_TRUE(m.cc.isEmpty());
    EXPECT_EQ(m.mailer, QStringLiteral("ZORVIK - BUILD #297 - By the ZORVIK developers"));
    // Only the presence of a date is checked, and of the Message-ID only its end, which must be
    // the domain of the sender's address.
    EXPECT_FALSE(m.date.isEmpty());
    EXPECT_TRUE(m.messageId.endsWith(QStringLiteral("@example.org>")));
    EXPECT_EQ(m.textType, QStringLiteral("text/plain; us-ascii"));
    // Splitting at the line feed leaves the carriage return on each line, so the expected list
    // also proves that lines end in CRLF. Only the first eight lines are compared: the fixed
    // heading, a blank line, the include text and the blank line after it.
    const QList<QByteArray> body = m.text.split('\n');
    EXPECT_EQ(body.mid(0, 8),
              (QList<QByteArray>{"ZORVIK  Build #297 - FBB Forward via Email - by the ZORVIK developers\r", "\r",
                                 "This message contains your FBB importfile\r",
                                 "Message generated on : Mon, 5 Jun 2000 14:05:09  123\r", "\r", "Greetings from the\r",
                                 ".dotted station\r", "\r"}));
    EXPECT_EQ(m.attachmentName, QStringLiteral("gate.zip"));
    EXPECT_EQ(m.attachment, archive);

    EXPECT_TRUE(t.logged(QStringLiteral("Including INCLUDE.TXT...")));
    EXPECT_TRUE(t.logged(QStringLiteral("Message with file : gate.out delivered OK!")));
    // Clean-up has two halves: archive and export file must be gone from the station, and both
    // must be found in the backup directory.
    EXPECT_FALSE(t.exists(QStringLiteral("gate.zip")));
    EXPECT_FALSE(t.exists(QStringLiteral("exp/gate.out")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/gate.zip")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/gate.out")));
    EXPECT_TRUE(t.shell.trashed.isEmpty()) << "what is in the backup is deleted, not sent to a trash";
}

// FWD.A and FWD.B both lose their extension when packed, so two rows share FWD.zip. It goes to the
// first row's recipients only, and only that row's export file is removed; FWD.B stays for later.
TEST(SendSingle, GroupsSharedArchivesAndEightBitIncludeText)
{
    SendStation t;
    t.single(0, QStringLiteral("FWD.A"), QStringLiteral("FRIENDS"), "a\r\n/EX\r\n");
    t.single(1, QStringLiteral("FWD.B"), QStringLiteral("other@x.org"), "b\r\n/EX\r\n");
    // The row's recipient FRIENDS is resolved through FRIENDS.grp, one address a line. The empty
    // line and the line of blanks must yield no recipient, so four lines give two RCPT TO
    // commands.
    t.write(QStringLiteral("FRIENDS.grp"), "c@y.org\r\n\r\n   \r\nd@z.org\r\n");
    // The literal is split because a hex escape swallows each hex digit that follows: written
    // together, \xdf and the letter e would be read as \xdfe, which does not fit a char. The two
    // bytes are Latin-1 letters, so the text part must be labelled iso-8859-1 instead of us-ascii.
    t.write(QStringLiteral("include.txt"), "Gr\xfc\xdf"
                                           "e\r\n");
    CreateZips(t.station, t.station, t.session);
    SendSingle(t.station, t.station, t.session);
    EXPECT_EQ(t.commands().filter(QStringLiteral("RCPT TO:")), (QStringList{"RCPT TO:<c@y.org>", "RCPT TO:<d@z.org>"}));
    ASSERT_EQ(t.script.messages.size(), 1) << "FWD.zip is mailed once, for the first row";
    const Parsed m = Parse(t.script.messages[0]);
    EXPECT_EQ(m.cc, QStringLiteral("c@y.org, d@z.org"));
    EXPECT_EQ(m.textType, QStringLiteral("text/plain; iso-8859-1"));
    EXPECT_TRUE(m.text.contains("Gr\xfc\xdf"
                                "e\r\n"));
    EXPECT_FALSE(t.exists(QStringLiteral("exp/FWD.A")));
    EXPECT_TRUE(t.exists(QStringLiteral("exp/FWD.B")));
}

// Row 0 names a group without a file and row 1 has a plain address. The first must wait with its
// archive and export file untouched while the second is delivered as usual.
TEST(SendSingle, AMissingGroupFileHoldsItsOwnRowOnly)
{
    SendStation t;
    t.single(0, QStringLiteral("a.out"), QStringLiteral("NOBODY"), "a\r\n/EX\r\n");
    t.single(1, QStringLiteral("b.out"), QStringLiteral("b@x.org"), "b\r\n/EX\r\n");
    CreateZips(t.station, t.station, t.session);
    SendSingle(t.station, t.station, t.session);
    const QStringList m = t.view.memo;
    const qsizetype missing = m.indexOf(QStringLiteral("ERROR: Groupfile ") + t.path(QStringLiteral("NOBODY.grp")) +
                                        QStringLiteral(" not found!"));
    // The row is skipped with its reason before anything goes to the server.
    const qsizetype skipped =
        m.indexOf(QStringLiteral("Export row 1 (a.out) skipped: the group file ") +
                  t.path(QStringLiteral("NOBODY.grp")) + QStringLiteral(" cannot be read; a.zip waits"));
    EXPECT_GE(missing, 0);
    // The position is checked as well as the text: one other log line stands between the error and
    // the reason for skipping. If either line were missing, indexOf would give -1 and the checks
    // would fail.
    EXPECT_EQ(skipped, missing + 2) << m.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(m.contains(QStringLiteral("Header incomplete.")));
    EXPECT_TRUE(m.filter(QStringLiteral("Message with file : a.out")).isEmpty()) << "never offered to the server";
    EXPECT_TRUE(m.contains(QStringLiteral("Message with file : b.out delivered OK!")));
    ASSERT_EQ(t.script.messages.size(), 1);
    EXPECT_TRUE(t.exists(QStringLiteral("a.zip")));
    EXPECT_TRUE(t.exists(QStringLiteral("exp/a.out")));
    EXPECT_FALSE(t.exists(QStringLiteral("b.zip")));
    // One held row is enough to make the whole session count as failed, even though b.out was
    // delivered.
    EXPECT_EQ(t.session.SessionStatus, ExitFailed);
}

TEST(SendSingle, ServerFaultsLoseNothing)
{
    struct Case {
        const char *what;
        std::function<void(SmtpScript &)> fault;
        bool laterRowDelivered; // the session went on with the next row
        const char *logged;     // a log line holding this
        const char *reply;      // recorded for a.zip in sendqueue.txt
        int status;             // the exit status the session earns
    };
    // A refused recipient concerns one message only, so c.out still goes out. With a 4xx at MAIL
    // FROM or a dropped connection the later row is not delivered. The 554 after the data is given
    // to both messages: c.out is tried and refused too, which is why the expected log line names
    // c.out and not a.out. The permanent refusals earn ExitFailed, the other two ExitTemporary.
    const Case cases[] = {
        {"recipient refused", [](SmtpScript &s) { s.refusedRecipient = "b@x.org"; }, true,
         "Message with file : a.out refused: Every recipient was refused by", "550 5.1.1 no such user", ExitFailed},
        {"4xx at MAIL FROM", [](SmtpScript &s) { s.mailReply = "451 4.3.0 try later\r\n"; }, false,
         "451 4.3.0 try later", "451 4.3.0 try later", ExitTemporary},
        {"5xx after the data", [](SmtpScript &s) { s.dataEndReply = "554 5.7.1 rejected\r\n"; }, false,
         "Message with file : c.out refused: Message refused by", "554 5.7.1 rejected", ExitFailed},
        {"dropped in DATA", [](SmtpScript &s) { s.dropInData = true; }, false, "lost", "lost", ExitTemporary},
    };
    for (const Case &c : cases) {
        SendStation t;
        c.fault(t.script);
        t.single(0, QStringLiteral("a.out"), QStringLiteral("b@x.org"), QByteArray(4000, 'a') + "\r\n/EX\r\n");
        t.single(1, QStringLiteral("c.out"), QStringLiteral("c@x.org"), "c\r\n/EX\r\n");
        CreateZips(t.station, t.station, t.session);
        SendSingle(t.station, t.station, t.session);
        EXPECT_EQ(t.session.SessionStatus, c.status) << c.what;
        EXPECT_FALSE(t.view.memo.contains(QStringLiteral("Message with file : a.out delivered OK!"))) << c.what;
        // Whatever the fault, the unsent archive and the export text it was made from must both
        // still be there, so that a later session can try again.
        EXPECT_TRUE(t.exists(QStringLiteral("a.zip")) && t.exists(QStringLiteral("exp/a.out"))) << c.what << ": kept";
        EXPECT_EQ(t.view.memo.contains(QStringLiteral("Message with file : c.out delivered OK!")), c.laterRowDelivered)
            << c.what;
        // c.zip must remain exactly when its row was not delivered, hence the negation.
        EXPECT_EQ(t.exists(QStringLiteral("c.zip")), !c.laterRowDelivered) << c.what;
        EXPECT_FALSE(t.view.memo.filter(QLatin1String(c.logged)).isEmpty()) << c.what;
        const QList<QueuedArchive> queue = ReadSendQueue(t.station.AppDir);
        // An ASSERT, because first() on an empty list is undefined. In the dropped case there is
        // no server reply to record, so the stored text only has to contain "lost".
        ASSERT_FALSE(queue.isEmpty()) << c.what;
        EXPECT_EQ(queue.first().archive, QStringLiteral("a.zip"));
        EXPECT_TRUE(queue.first().reply.contains(QLatin1String(c.reply))) << queue.first().reply.toStdString();
    }
}

// Two refused sessions an hour apart must leave one record, not two. The first try stays at 10:00
// and the last try moves on to 11:00, so the record shows how long the archive has been waiting.
TEST(SendSingle, ARefusedArchiveStaysQueuedUntilTheServerTakesIt)
{
    SendStation t;
    t.script.refusedRecipient = "b@x.org";
    t.single(0, QStringLiteral("a.out"), QStringLiteral("b@x.org"), "a\r\n/EX\r\n");
    CreateZips(t.station, t.station, t.session);
    t.clock.moment = QDateTime(QDate(2026, 6, 15), QTime(10, 0));
    SendSingle(t.station, t.station, t.session);
    t.clock.moment = QDateTime(QDate(2026, 6, 15), QTime(11, 0));
    SendSingle(t.station, t.station, t.session);
    QList<QueuedArchive> queue = ReadSendQueue(t.station.AppDir);
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue.first().firstTry, QDateTime(QDate(2026, 6, 15), QTime(10, 0)));
    EXPECT_EQ(queue.first().lastTry, QDateTime(QDate(2026, 6, 15), QTime(11, 0)));
    // The sysop fixed the address: the next session delivers it and the record goes.
    t.script.refusedRecipient.clear();
    SendSingle(t.station, t.station, t.session);
    EXPECT_FALSE(t.exists(QStringLiteral("a.zip")));
    EXPECT_TRUE(ReadSendQueue(t.station.AppDir).isEmpty());
    // When the last record goes, the queue file itself is removed instead of being left empty.
    EXPECT_FALSE(t.exists(QStringLiteral("sendqueue.txt")));
}

// Parts of one export file belong together, so a refusal of FWD_1 also holds FWD_2. BAR is another
// row with its own parts and must not be affected.
TEST(SendMultipart, ARefusedPartHoldsTheLaterPartsOfItsOwnFileOnly)
{
    SendStation t;
    t.script.refusedRecipient = "b@x.org";
    // The columns are the active flag, the export name, the recipient and the multipart flag.
    // Multipart rows carry 1 in the last column, where the rows made by single() carry 0.
    t.station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("FWD"), QStringLiteral("b@x.org"),
                                QStringLiteral("1")};
    t.station.ExportTable[1] = {QStringLiteral("1"), QStringLiteral("BAR"), QStringLiteral("c@x.org"),
                                QStringLiteral("1")};
    // A part needs two files: its text in mpart and its archive, named after the part, in the
    // station directory. The archives are written by hand here, so CreateZips is not called.
    for (const char *part : {"FWD_1", "FWD_2", "BAR_1"}) {
        t.write(QStringLiteral("mpart/") + QLatin1String(part), "part\r\n/EX\r\n");
        t.write(QLatin1String(part) + QStringLiteral(".zip"), "zip");
    }
    SendMultipart(t.station, t.station, t.session);
    EXPECT_EQ(t.commands().filter(QStringLiteral("RCPT TO:")), (QStringList{"RCPT TO:<b@x.org>", "RCPT TO:<c@x.org>"}))
        << "FWD_2 is not tried after FWD_1 was refused";
    EXPECT_TRUE(t.exists(QStringLiteral("FWD_1.zip")) && t.exists(QStringLiteral("FWD_2.zip")));
    EXPECT_FALSE(t.exists(QStringLiteral("BAR_1.zip")));
    EXPECT_EQ(t.session.SessionStatus, ExitFailed);
}

TEST(SendSingle, AnArchiveLeftFromAnEarlierSessionIsSentForAnInactiveRow)
{
    SendStation t;
    t.station.ExportTable[0] = {QStringLiteral("0"), QStringLiteral("old.out"), QStringLiteral("old@x.org"),
                                QStringLiteral("0")};
    t.single(1, QStringLiteral("scratch.out"), QStringLiteral("x@x.org"), "x\r\n/EX\r\n");
    CreateZips(t.station, t.station, t.session);
    // Row 1 serves only to produce a real archive. Renamed to old.zip, it now matches the inactive
    // row 0, and row 1 has nothing left to send. The single RCPT TO below therefore has to be the
    // address of row 0.
    QFile::rename(t.path(QStringLiteral("scratch.zip")), t.path(QStringLiteral("old.zip")));
    SendSingle(t.station, t.station, t.session);
    EXPECT_EQ(t.commands().filter(QStringLiteral("RCPT TO:")), QStringList{QStringLiteral("RCPT TO:<old@x.org>")});
    EXPECT_FALSE(t.exists(QStringLiteral("old.zip")));
}

// With nothing to send, neither the single nor the multipart stage may touch the network, so the
// server must not even see a connection, and no error may be logged.
TEST(SendSingle, NoArchiveOpensNoConnection)
{
    SendStation t;
    SendSingle(t.station, t.station, t.session);
    SendMultipart(t.station, t.station, t.session);
    EXPECT_EQ(t.server.connections, 0);
    EXPECT_TRUE(t.commands().isEmpty());
    EXPECT_FALSE(t.view.memo.contains(QStringLiteral("SMTP Exception Error!")));
}

TEST(SendSingle, ABadPortOrNoServerEndsWithTheErrorLines)
{
    struct Case {
        const char *port;
        int status;
        const char *text;
    };
    // The first port is not a number and is a matter of settings, so trying again would not help.
    // The second is a valid number on which a connection is expected to be refused, which may be
    // different next time and so counts as temporary.
    for (const Case &c : {Case{"25x", ExitSettings, "is not a valid SMTP port number"},
                          Case{"1", ExitTemporary, "Connection to 127.0.0.1:1 refused"}}) {
        SendStation t;
        t.single(0, QStringLiteral("a.out"), QStringLiteral("b@x.org"), "a\r\n/EX\r\n");
        CreateZips(t.station, t.station, t.session);
        t.station.SmtpPort = QString::fromLatin1(c.port);
        SendSingle(t.station, t.station, t.session);
        EXPECT_TRUE(t.exists(QStringLiteral("a.zip"))) << c.port;
        // The reason is expected two log lines after this headline. value() gives an empty string
        // beyond the end of the list, so a log that is too short fails the check instead of
        // reading out of range.
        const qsizetype error = t.view.memo.indexOf(QStringLiteral("SMTP Exception Error!"));
        ASSERT_GE(error, 0) << c.port;
        EXPECT_TRUE(t.view.memo.value(error + 2).contains(QLatin1String(c.text)))
            << t.view.memo.value(error + 2).toStdString();
        // A connection that was never made must not be reported as one that was lost.
        EXPECT_FALSE(t.view.memo.value(error + 2).contains(QStringLiteral("lost")));
        EXPECT_EQ(t.session.SessionStatus, c.status) << c.port;
        EXPECT_EQ(t.shell.beeps, 1);
    }
}

// Three parts of one row go out as three messages, each with its own archive, and each accepted
// part is then cleaned up.
TEST(SendMultipart, EveryPartArchiveInNameOrderAndThePartsAreCleanedUp)
{
    SendStation t;
    t.station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("FWD"), QStringLiteral("b@x.org"),
                                QStringLiteral("1")};
    for (const char *n : {"1", "10", "2"}) {
        const QString part = QStringLiteral("FWD_") + QLatin1String(n);
        t.write(QStringLiteral("mpart/") + part, "part " + QByteArray(n) + "\r\n/EX\r\n");
        t.write(part + QStringLiteral(".zip"), "zip " + QByteArray(n));
    }
    SendMultipart(t.station, t.station, t.session);
    ASSERT_EQ(t.script.messages.size(), 3);
    QStringList names;
    for (const QByteArray &message : t.script.messages) {
        const Parsed m = Parse(message);
        EXPECT_TRUE(m.subject.startsWith(QStringLiteral("ZORVIK - MP EXPORTFILE - ")));
        EXPECT_TRUE(m.text.contains(
            "This message contains your *MultiPart* FBB importfile.\r\n(You may receive multiple messages)\r\n"));
        names.append(m.attachmentName);
    }
    // The order is that of the names as text, not of the part numbers. FWD_1.zip comes before
    // FWD_10.zip because the dot sorts before the digit 0, and FWD_10.zip before FWD_2.zip because
    // 1 sorts before 2.
    EXPECT_EQ(names, (QStringList{"FWD_1.zip", "FWD_10.zip", "FWD_2.zip"}));
    EXPECT_TRUE(QDir(t.path(QStringLiteral("mpart"))).entryList(QDir::Files).isEmpty());
    // Backed-up parts keep their mpart subfolder.
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/mpart/FWD_10")));
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Found Multipart file: FWD_10.zip")));
}

// Pipelined or one command at a time: the same messages reach the server,
// the same commands in the same order, the same log lines.
TEST(SendSingle, PipeliningOnAndOffGiveTheSameMessagesAndLogLines)
{
    // What one round leaves behind, reduced to values that can be compared with the other round.
    struct Outcome {
        QStringList commands, memo, attachments;
        QList<QByteArray> texts;
    };
    QList<Outcome> outcomes;
    for (const bool pipelining : {false, true}) {
        SendStation t;
        t.script.pipelining = pipelining;
        // One of the three group members is refused. The message still goes to the other two, so
        // both rows deliver and two attachments are expected.
        t.script.refusedRecipient = "gone@y.org";
        t.single(0, QStringLiteral("a.out"), QStringLiteral("FRIENDS"), "a\r\n/EX\r\n");
        t.single(1, QStringLiteral("b.out"), QStringLiteral("b@x.org"), ".b\r\n/EX\r\n");
        t.write(QStringLiteral("FRIENDS.grp"), "c@y.org\r\ngone@y.org\r\nd@z.org\r\n");
        // The archives keep their files' times: the same in both rounds.
        for (const char *name : {"exp/a.out", "exp/b.out"}) {
            QFile file(t.path(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                file.setFileTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0)), QFileDevice::FileModificationTime));
        }
        CreateZips(t.station, t.station, t.session);
        SendSingle(t.station, t.station, t.session);
        Outcome o{t.commands(), {}, {}, {}};
        // Each round has a station of its own, and log lines can contain its directory. A fixed
        // word replaces the path so that only real differences show up.
        for (const QString &line : t.view.memo)
            o.memo.append(QString(line).replace(t.station.AppDir, QStringLiteral("<station>")));
        for (const QByteArray &message : t.script.messages) {
            const Parsed m = Parse(message);
            // The hash stands for the archive's bytes. Both rounds run in the same process, so
            // equal bytes give equal numbers.
            o.attachments.append(m.attachmentName + QStringLiteral(" ") + QString::number(qHash(m.attachment)));
            o.texts.append(m.text);
        }
        EXPECT_EQ(o.attachments.size(), 2) << pipelining;
        EXPECT_TRUE(o.memo.contains(QStringLiteral("Recipient \"gone@y.org\" not found."))) << pipelining;
        // The exit status is added as one more log line, so the comparison of the logs covers it
        // too.
        o.memo.append(QStringLiteral("status %1").arg(t.session.SessionStatus));
        outcomes.append(o);
    }
    EXPECT_EQ(outcomes[0].commands, outcomes[1].commands);
    EXPECT_EQ(outcomes[0].memo, outcomes[1].memo);
    EXPECT_EQ(outcomes[0].attachments, outcomes[1].attachments);
    EXPECT_EQ(outcomes[0].texts, outcomes[1].texts);
}

// The server said 250; the session then died before the archive was backed up
// and removed (here its backup fails, as on a full disk). The journal keeps
// the next session from sending it again.
TEST(SendJournal, AnAcceptedArchiveIsNeverSentAgain)
{
    for (const bool multipart : {false, true}) {
        SendStation t;
        const QByteArray text = "SB ALL @ WW < A\r\nx\r\n/EX\r\n";
        QString archive;
        if (multipart) {
            t.station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("FWD"), QStringLiteral("b@x.org"),
                                        QStringLiteral("1")};
            t.write(QStringLiteral("mpart/FWD_1"), text);
            ASSERT_TRUE(AddToArchive(t.station, t.station, QStringLiteral("FWD_1.zip"),
                                     t.path(QStringLiteral("mpart/FWD_1")), QStringLiteral("FWD_1")));
            archive = QStringLiteral("FWD_1.zip");
        } else {
            t.single(0, QStringLiteral("gate.out"), QStringLiteral("b@x.org"), text);
            CreateZips(t.station, t.station, t.session);
            archive = QStringLiteral("gate.zip");
        }
        // A directory with the archive's name, and with something inside it, takes the place where
        // the backup should go. A file cannot replace it, so the backup fails after the server has
        // accepted the message.
        QDir().mkpath(t.session.BackupDir + QStringLiteral("/") + archive + QStringLiteral("/in the way"));
        multipart ? SendMultipart(t.station, t.station, t.session) : SendSingle(t.station, t.station, t.session);
        ASSERT_EQ(t.script.messages.size(), 1) << multipart;
        EXPECT_TRUE(t.exists(archive)) << "kept: its backup failed";
        EXPECT_TRUE(t.exists(QStringLiteral("send.journal")));

        QDir(t.session.BackupDir + QStringLiteral("/") + archive).removeRecursively();
        // This call and the send after it play the next session. The order matters: the journalled
        // archive is first backed up and removed, here one, so the send finds nothing to mail and
        // the message count stays at 1.
        EXPECT_EQ(CompleteJournalledSends(t.station, t.station, t.session), 1);
        multipart ? SendMultipart(t.station, t.station, t.session) : SendSingle(t.station, t.station, t.session);
        EXPECT_EQ(t.script.messages.size(), 1) << multipart << ": not sent again";
        EXPECT_FALSE(t.exists(archive));
        EXPECT_FALSE(t.exists(QStringLiteral("send.journal")));
        // The blocking directory of the same name was removed above, so what is found here is the
        // backup itself.
        EXPECT_TRUE(QFileInfo::exists(t.session.BackupDir + QStringLiteral("/") + archive));
        EXPECT_FALSE(t.exists(multipart ? QStringLiteral("mpart/FWD_1") : QStringLiteral("exp/gate.out")));
    }
}

// The export file can grow between packing and clean-up. Only the text that was packed and sent
// may be removed from it.
TEST(SendJournal, WhatTheBbsAppendedAfterPackingStays)
{
    SendStation t;
    const QByteArray sent = "SB ALL @ WW < A\r\nx\r\n/EX\r\n";
    const QByteArray later = "SB ALL @ WW < B\r\ny\r\n/EX\r\n";
    t.single(0, QStringLiteral("gate.out"), QStringLiteral("b@x.org"), sent);
    CreateZips(t.station, t.station, t.session);
    bool appended = false;
    // Called while the send runs. Once the status shows that encoding has begun, the archive is
    // already packed, and a second message is added to the export file. The flag is set only after
    // a complete write, so it happens once.
    t.view.onEvents = [&t, &later, &appended] {
        if (!appended && !t.view.status[1].isEmpty() &&
            t.view.status[1].last().startsWith(QStringLiteral("Encoding"))) {
            QFile out(t.path(QStringLiteral("exp/gate.out")));
            appended = out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(later) == later.size();
        }
    };
    SendSingle(t.station, t.station, t.session);
    // The hook refers to local variables that are destroyed before the station is, so it must not
    // stay installed.
    t.view.onEvents = nullptr;
    // Without the append, the checks below would prove nothing.
    ASSERT_TRUE(appended);
    ASSERT_EQ(t.script.messages.size(), 1);
    EXPECT_FALSE(t.exists(QStringLiteral("gate.zip")));
    // The file is cut, not deleted: the packed message to A is gone and the later one to B remains
    // byte for byte.
    EXPECT_EQ(t.read(QStringLiteral("exp/gate.out")), later);
}
