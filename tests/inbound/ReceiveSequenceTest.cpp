/*
 * Runs the receive stage against a scripted POP3 server and checks the files, server commands and
 * log lines it leaves behind. A test fills the script with messages and faults first, because
 * ReceiveSequence plays the whole session within one call. Once it returns or throws, the test
 * reads the results: message files and totalmes.mes in the mes folder, attachments in atm, the
 * numbers marked deleted in the script, and the log in the view's memo. One test needs no server
 * and checks only how folder parts are taken off an attachment name.
 */
#include "MailFixtures.h"
#include "Pop3Station.h"
#include "inbound/ReceiveSequence.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Both listings come sorted by name, so tests can compare them with a fixed list. QDir::Files
// leaves out subfolders and, without QDir::Hidden, dot files as well, so an empty result means no
// visible regular file.
struct ReceiveStation : Pop3Station {
    using Pop3Station::Pop3Station;
    QStringList mes() const { return QDir(path(QStringLiteral("mes"))).entryList(QDir::Files, QDir::Name); }
    QStringList atm() const { return QDir(path(QStringLiteral("atm"))).entryList(QDir::Files, QDir::Name); }
    // Keeps only the first word of each line the server received, so RETR 1 and RETR 3 both count
    // as RETR.
    QStringList commands() const
    {
        QStringList c;
        for (const QByteArray &line : server.received)
            c.append(QString::fromLatin1(line.split(' ').first()));
        return c;
    }
};

// Must match the rule of dashes in the stored files byte for byte, since the layouts below are
// compared whole.
const QByteArray Separator(58, '-');

} // namespace

TEST(ReceiveSequence, MessageFileAndRecordLayout)
{
    ReceiveStation t;
    // The text holds a line that begins with /EX, the mark that closes a record in totalmes.mes.
    // The message file keeps that line as it came; the record has a space put before it, or it
    // would end in the middle of the text.
    t.script.messages = {FixtureMail("ZORVIK - EXPORTFILE - now", "Hello\r\n/EX in the text\r\nsecond line",
                                     {{"filename=\"gate.zip\"", "PK-archive-bytes"}})};
    // A record already in the file has to survive: the new one is appended after it.
    t.write(QStringLiteral("mes/totalmes.mes"), "OLD RECORD\r\n");
    ReceiveSequence(t.station, t.station, t.session);

    EXPECT_EQ(t.mes(), (QStringList{"mes00001.txt", "totalmes.mes"}));
    EXPECT_EQ(t.atm(), QStringList{QStringLiteral("gate.zip")});
    EXPECT_EQ(t.read(QStringLiteral("atm/gate.zip")), QByteArray("PK-archive-bytes"));
    const QByteArray header =
        "From: Station B <bob@localhost>\r\nTo: alice@localhost\r\nSubject: ZORVIK - EXPORTFILE - now\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n";
    const QByteArray expectedFile =
        "Message from: Station B <bob@localhost>\r\nSubject: ZORVIK - EXPORTFILE - now\r\n" + Separator +
        "\r\n\r\nHello\r\n/EX in the text\r\nsecond line\r\n\r\n" + Separator + "\r\n A T T A C H M E N T S \r\n" +
        Separator + "\r\ngate.zip\r\n" + Separator + "\r\n H E A D E R \r\n" + Separator + "\r\n" + header + "\r\n";
    EXPECT_EQ(t.read(QStringLiteral("mes/mes00001.txt")), expectedFile);
    // The record repeats the message file, with an SP line, the subject and a blank line in front
    // and one more line end and /EX behind. The only change inside is the space before the /EX of
    // the text.
    const QByteArray expectedRecord =
        "OLD RECORD\r\nSP ZX1ABC @ ZX3ABC < ZORVIK\r\nZORVIK - EXPORTFILE - now\r\n\r\n"
        "Message from: Station B <bob@localhost>\r\nSubject: ZORVIK - EXPORTFILE - now\r\n" +
        Separator + "\r\n\r\nHello\r\n /EX in the text\r\nsecond line\r\n\r\n" + Separator +
        "\r\n A T T A C H M E N T S \r\n" + Separator + "\r\ngate.zip\r\n" + Separator + "\r\n H E A D E R \r\n" +
        Separator + "\r\n" + header + "\r\n\r\n/EX\r\n";
    EXPECT_EQ(t.read(QStringLiteral("mes/totalmes.mes")), expectedRecord);
    EXPECT_EQ(t.script.deleted, QList<int>{1});
    EXPECT_TRUE(t.script.quit);
    // The password goes to the server in PASS but must not show up in a log line.
    for (const QString &line : t.view.memo)
        EXPECT_FALSE(line.contains(QStringLiteral("secret-pw")));
}

TEST(ReceiveSequence, AttachmentNames)
{
    ReceiveStation t;
    // data.zip is taken before the session starts, so the two attachments of that name become
    // 1data.zip and 2data.zip: the number in front goes up until the name is free, instead of the
    // older file being replaced.
    t.write(QStringLiteral("atm/data.zip"), "left by an earlier session");
    t.script.messages = {
        FixtureMail("one", "t", {{"filename=\"data.zip\"", "first"}, {"filename=\"data.zip\"", "second"}}),
        FixtureMail("two", "t",
                    {{"filename*=UTF-8''%C3%BCber%20alles.zip", "rfc2231"},
                     {"filename=\"=?UTF-8?B?w6RwZmVs?=.txt\"", "encoded word"},
                     {"filename=\"C:\\\\BBS\\\\OUT\\\\fwd.zip\"", "dos path"},
                     {"filename=\"../../etc/evil\"", "unix path"},
                     {"filename=\"...\"", "dots only"},
                     {"size=5", "no name"}}),
    };
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.read(QStringLiteral("atm/1data.zip")), QByteArray("first"));
    EXPECT_EQ(t.read(QStringLiteral("atm/2data.zip")), QByteArray("second"));
    EXPECT_EQ(t.read(QStringLiteral("atm/\u00fcber alles.zip")), QByteArray("rfc2231"));
    EXPECT_EQ(t.read(QStringLiteral("atm/\u00e4pfel.txt")), QByteArray("encoded word"));
    EXPECT_EQ(t.read(QStringLiteral("atm/fwd.zip")), QByteArray("dos path"));
    EXPECT_EQ(t.read(QStringLiteral("atm/evil")), QByteArray("unix path"));
    // The seven are data.zip from before, its two renamed namesakes, and the four names that
    // decode or shorten to something usable. The part named with dots only and the part with no
    // name add no file to this listing.
    EXPECT_EQ(t.atm().size(), 7);
    const QByteArray first = t.read(QStringLiteral("mes/mes00001.txt"));
    // The message file lists the names the attachments were saved under, not the ones the sender
    // gave.
    EXPECT_TRUE(first.contains("\r\n1data.zip\r\n2data.zip\r\n" + Separator));
    EXPECT_EQ(t.view.memo.count(QStringLiteral("Duplicate attachment filename found. Renaming attachment...")), 2);
}

TEST(ReceiveSequence, MessageNumbersAndAMessageWithoutText)
{
    ReceiveStation t;
    // Number 2 is taken, so the first message becomes mes00001.txt, the second skips to
    // mes00003.txt, and the next free name afterwards is mes00004.txt. A gap is filled; numbering
    // does not simply go on from the highest file.
    t.write(QStringLiteral("mes/mes00002.txt"), "kept");
    t.script.messages = {FixtureMail("a", nullptr), FixtureMail("b", "x")};
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(t.mes(), (QStringList{"mes00001.txt", "mes00002.txt", "mes00003.txt", "totalmes.mes"}));
    // A message without text still gets both separators, with only blank lines between them.
    EXPECT_TRUE(t.read(QStringLiteral("mes/mes00001.txt")).contains(Separator + "\r\n\r\n\r\n" + Separator));
    EXPECT_EQ(NextMessageFileName(t.station), QStringLiteral("mes00004.txt"));
}

TEST(ReceiveSequence, DownloadModes)
{
    // Mode 2 picks messages by ZORVIK anywhere in the subject, but in capitals: 1 and 3 match,
    // while 2 has only the lower-case word and stays on the server together with 4.
    const QList<QByteArray> mailbox = {FixtureMail("ZORVIK - EXPORTFILE", "1"), FixtureMail("hello zorvik", "2"),
                                       FixtureMail("Re: the ZORVIK gateway", "3"), FixtureMail("private", "4")};
    struct Case {
        int mode;
        bool noTop;
        QList<int> deleted;
        bool connects;
    };
    // Mode 0 does not even connect, mode 1 takes everything, and mode -1 connects but deletes
    // nothing. Mode 2 runs with and without the server's TOP command and must choose the same
    // messages either way.
    const Case cases[] = {{0, false, {}, false},
                          {1, false, {1, 2, 3, 4}, true},
                          {2, false, {1, 3}, true},
                          {2, true, {1, 3}, true},
                          {-1, false, {}, true}};
    for (const Case &c : cases) {
        ReceiveStation t(c.mode);
        t.script.messages = mailbox;
        t.script.noTop = c.noTop;
        ReceiveSequence(t.station, t.station, t.session);
        EXPECT_EQ(t.script.deleted, c.deleted) << "mode " << c.mode;
        EXPECT_EQ(t.server.connections, c.connects ? 1 : 0) << "mode " << c.mode;
        EXPECT_EQ(t.view.memo.isEmpty(), !c.connects);
        // With TOP the headers alone decide, so RETR goes out for messages 1 and 3 only. Without
        // TOP the number of fetches is left unchecked.
        if (c.mode == 2 && !c.noTop) {
            EXPECT_EQ(t.commands().count(QStringLiteral("RETR")), 2) << "only our messages are fetched whole";
        }
        if (c.mode == 0) {
            EXPECT_TRUE(t.mes().isEmpty());
        }
    }
}

TEST(ReceiveSequence, ALocalFailureKeepsTheMessageInHandOnTheServer)
{
    ReceiveStation t;
    t.script.messages = {FixtureMail("a", "1"), FixtureMail("b", "2"), FixtureMail("c", "3"), FixtureMail("d", "4")};
    // A folder of that name blocks the file even when the tests run as root, which a
    // write-protected file would not.
    QDir().mkpath(t.path(QStringLiteral("mes/mes00003.txt"))); // the third message cannot be written
    EXPECT_THROW(ReceiveSequence(t.station, t.station, t.session), std::exception);
    // The failure ends the fetch, so message 4 stays too. Messages 1 and 2 were already stored and
    // are deleted before the exception reaches the caller.
    EXPECT_EQ(t.script.deleted, (QList<int>{1, 2}));
    EXPECT_TRUE(t.script.quit) << "QUIT removes the two saved messages";
}

TEST(ReceiveSequence, ServerFaults)
{
    struct Case {
        const char *what;
        std::function<void(Pop3Script &)> fault;
        const char *error; // nullptr: no error
        bool quit;
    };
    const Case cases[] = {
        {"PASS refused", [](Pop3Script &s) { s.refusePass = true; }, "Login refused", false},
        // Broken off inside message 2: a new connection deletes message 1, stored whole; 2 stays.
        {"dropped in RETR", [](Pop3Script &s) { s.dropInRetr = 2; }, nullptr, true},
        {"STAT fails", [](Pop3Script &s) { s.failStat = true; }, "STAT refused by", true},
    };
    for (const Case &c : cases) {
        ReceiveStation t;
        t.script.messages = {FixtureMail("a", "1"), FixtureMail("b", QByteArray(9000, 'x').constData())};
        c.fault(t.script);
        // Faults that end in an exception are checked by its text, which must not hold the
        // password. A dropped connection does not throw here: it shows as a temporary status and a
        // failure text in the session.
        if (c.error) {
            try {
                ReceiveSequence(t.station, t.station, t.session);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const std::exception &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.error))) << c.what << ": " << e.what();
                EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("secret-pw")));
            }
        } else {
            ReceiveSequence(t.station, t.station, t.session);
            EXPECT_EQ(t.session.SessionStatus, ExitTemporary) << c.what;
            EXPECT_TRUE(t.session.SessionFailureText.contains(QStringLiteral("lost"))) << c.what;
            EXPECT_TRUE(t.script.deleted.contains(1) && !t.script.deleted.contains(2)) << c.what;
        }
        EXPECT_EQ(t.script.quit, c.quit) << c.what;
        // Whatever the fault, a message that did not arrive whole must not leave a message file.
        EXPECT_FALSE(t.mes().contains(QStringLiteral("mes00002.txt"))) << c.what;
    }
}

// Pipelined or one command at a time: the same commands (pipelined, the
// RETR of the next message goes out before the DELE of the one in hand, and
// no message is deleted before it has come), the same messages kept and
// deleted, the same log lines.
TEST(ReceiveSequence, PipeliningOnAndOffGiveTheSameMessagesAndLogLines)
{
    for (const int mode : {1, 2}) {
        struct Outcome {
            QStringList commands, memo;
            QList<QByteArray> files;
            QList<int> deleted;
        };
        QList<Outcome> outcomes;
        for (const bool pipelining : {false, true}) {
            ReceiveStation t(mode);
            t.script.pipelining = pipelining;
            // The first text begins with a dot, which POP3 doubles on the wire, so comparing the
            // files also covers taking that extra dot off again. The second subject lacks ZORVIK,
            // so mode 2 leaves that message alone.
            t.script.messages = {FixtureMail("ZORVIK - EXPORTFILE", ".dotted\r\n1"), FixtureMail("private", "2"),
                                 FixtureMail("ZORVIK again", "3", {{"filename=\"gate.zip\"", "PK"}})};
            ReceiveSequence(t.station, t.station, t.session);
            Outcome o{{}, {}, {}, t.script.deleted};
            for (const QByteArray &line : t.server.received)
                o.commands.append(QString::fromLatin1(line));
            // Log lines can name the station's folder; a fixed word in its place lets the lines of
            // two stations compare equal.
            for (const QString &line : t.view.memo)
                o.memo.append(QString(line).replace(t.station.AppDir, QStringLiteral("<station>")));
            for (const QString &name : t.mes())
                o.files.append(t.read(QStringLiteral("mes/") + name));
            EXPECT_TRUE(t.script.quit);
            outcomes.append(o);
        }
        QStringList serial = outcomes[0].commands, pipelined = outcomes[1].commands;
        for (const Outcome &o : outcomes) {
            // A DELE must come after the RETR of the same number: mid(5) cuts "DELE 2" down to
            // "2", and the search is then for "RETR 2".
            for (qsizetype i = 0; i < o.commands.size(); ++i) {
                if (o.commands.at(i).startsWith(QStringLiteral("DELE "))) {
                    EXPECT_LT(o.commands.indexOf(QStringLiteral("RETR ") + o.commands.at(i).mid(5)), i)
                        << "mode " << mode;
                }
            }
        }
        // In mode 1, RETR 3 overtakes DELE 2. In mode 2 message 2 is not fetched, so the message
        // after 1 is 3, and RETR 3 overtakes DELE 1.
        EXPECT_LT(pipelined.indexOf(QStringLiteral("RETR 3")),
                  pipelined.indexOf(mode == 1 ? QStringLiteral("DELE 2") : QStringLiteral("DELE 1")))
            << "mode " << mode << ": sent ahead";
        // The order is meant to differ between the two runs. Once sorted, the lists differ only if
        // a command was added, lost or changed.
        serial.sort();
        pipelined.sort();
        EXPECT_EQ(serial, pipelined) << "mode " << mode;
        EXPECT_EQ(outcomes[0].memo, outcomes[1].memo) << "mode " << mode;
        EXPECT_EQ(outcomes[0].files, outcomes[1].files) << "mode " << mode;
        EXPECT_EQ(outcomes[0].deleted, outcomes[1].deleted) << "mode " << mode;
        EXPECT_EQ(outcomes[0].deleted, mode == 1 ? QList<int>({1, 2, 3}) : QList<int>({1, 3})) << "mode " << mode;
    }
}

TEST(PlainAttachmentName, DropsEveryFolderPart)
{
    // Backslash, slash and a drive's colon each end a folder part. A name with nothing behind the
    // last of them, or only "..", comes out empty, so an empty result means there is no usable
    // name.
    const std::pair<const char *, const char *> cases[] = {{"a.zip", "a.zip"},
                                                           {"C:\\x\\b.zip", "b.zip"},
                                                           {"/tmp/c.zip", "c.zip"},
                                                           {"A:d.zip", "d.zip"},
                                                           {"dir/", ""},
                                                           {"..", ""},
                                                           {"", ""},
                                                           {"x/..", ""}};
    for (const auto &[name, plain] : cases)
        EXPECT_EQ(PlainAttachmentName(QString::fromLatin1(name)).toStdString(), plain) << name;
}

TEST(ReceiveSequence, LineBreaksInsideASubjectOrTextLineStartNoBbsMessage)
{
    // "=?utf-8?b?...?=" decodes to "x\n/EX\nSP EVIL < X\n"; a lone CR in the
    // text would become a line end in MAIL.IN as well.
    ReceiveStation t;
    const QByteArray encoded = "=?utf-8?b?" + QByteArray("x\n/EX\nSP EVIL < X\nforged").toBase64() + "?=";
    const QByteArray text = QByteArray("first\rSP EVIL2 < Y") + '\x1a' + "after";
    t.script.messages = {FixtureMail("ZORVIK " + encoded, text.constData())};
    ReceiveSequence(t.station, t.station, t.session);
    const QByteArray record = t.read(QStringLiteral("mes/totalmes.mes"));
    ASSERT_FALSE(record.isEmpty());
    int ends = 0;
    for (const QByteArray &line : record.split('\n')) {
        // Splitting at CR as well as LF treats a lone CR as a line end too. The single /EX at the
        // start of a line is the record's own end; a second one would mean that the subject had
        // closed the record early.
        for (const QByteArray &part : line.split('\r')) {
            EXPECT_FALSE(part.startsWith("SP EVIL")) << record.toStdString();
            ends += part.startsWith("/EX") ? 1 : 0;
        }
    }
    EXPECT_EQ(ends, 1) << record.toStdString();
    EXPECT_FALSE(record.contains('\x1a'));
}
