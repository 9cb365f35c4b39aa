#include "MailFixtures.h"
#include "Pop3Station.h"
#include "core/WorkFolder.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/SenderCheck.h"
#include "platform/ProtocolError.h"
#include "platform/SafeName.h"
#include "support/ReceiveRun.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>

using namespace zorvik;
using namespace zorvik::test;

namespace {

struct Station2 : Pop3Station {
    using Pop3Station::Pop3Station;
    QStringList files(const QString &folder) const
    {
        return QDir(path(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList sent(const char *verb) const
    {
        QStringList lines;
        for (const QByteArray &line : server.received)
            if (line.startsWith(verb))
                lines.append(QString::fromLatin1(line));
        return lines;
    }
    // The text of every kept message file.
    QByteArray messages() const
    {
        QByteArray all;
        for (const QString &name : files(QStringLiteral("mes")))
            if (name != QStringLiteral("totalmes.mes"))
                all += read(QStringLiteral("mes/") + name);
        return all;
    }
    bool workEmpty() const
    {
        return QDir(WorkFolder(station)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A station's leftovers: temporaries of its own anywhere under it.
    int temporaries() const
    {
        int found = 0;
        QDirIterator it(station.AppDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found += it.next().contains(QStringLiteral(".zorvik-tmp.")) ? 1 : 0;
        return found;
    }
    // Runs the receive sequence; the failure it raised, if any.
    std::optional<Failure> receive() { return ReceiveFailure(station, session); }
};

QByteArray Mail(const char *tag, const QList<FixtureAttachment> &attachments = {})
{
    return FixtureMail(QByteArray("ZORVIK ") + tag, tag, attachments);
}

} // namespace

TEST(SafeFileName, ControlCharactersSeparatorsAndLength)
{
    const QString longBase = QString(290, QLatin1Char('n'));
    const struct {
        QString name, safe;
    } rows[] = {
        {QStringLiteral("gate.zip"), QStringLiteral("gate.zip")},
        {QStringLiteral("a\nb\rc\x01.zip"), QStringLiteral("a_b_c_.zip")},
        {QStringLiteral("del\x7f.zip"), QStringLiteral("del_.zip")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")},
        {QString::fromUtf8("\xc3\xbc"
                           "ber.zip"),
         QString::fromUtf8("\xc3\xbc"
                           "ber.zip")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SafeFileName(row.name), row.safe) << row.name.toStdString();

    const QString original = longBase + QStringLiteral(".zip");
    const QString cut = SafeFileName(original);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(original.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    EXPECT_EQ(cut.toUtf8().size(), MaxStoredNameBytes);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("~") + digest + QStringLiteral(".zip"))) << cut.toStdString();
    EXPECT_TRUE(cut.startsWith(QStringLiteral("nnnn")));
    // Two long names alike up to their end stay apart.
    EXPECT_NE(SafeFileName(longBase + QStringLiteral("1.zip")), SafeFileName(longBase + QStringLiteral("2.zip")));
    // A cut never splits a character: the stored name is valid UTF-8.
    const QString umlauts = QString(150, QChar(0xfc)) + QStringLiteral(".txt");
    const QByteArray stored = SafeFileName(umlauts).toUtf8();
    EXPECT_LE(stored.size(), MaxStoredNameBytes);
    EXPECT_EQ(QString::fromUtf8(stored).toUtf8(), stored);
    EXPECT_TRUE(QString::fromUtf8(stored).endsWith(QStringLiteral(".txt")));

    EXPECT_EQ(EscapedName(QStringLiteral("a\nb\x7f\\c")), QStringLiteral("a\\x0ab\\x7f\\x5cc"));
    EXPECT_EQ(EscapedName(QString::fromUtf8("\xc3\xbc"
                                            "ber")),
              QString::fromUtf8("\xc3\xbc"
                                "ber"));
}

// An attachment name of 300 bytes or with control characters is stored
// under its safe name, logged once escaped, and the mail behind it comes too.
TEST(ReceiveFaults, LongAndControlCharacterAttachmentNames)
{
    Station2 t;
    const QByteArray longName = QByteArray(296, 'L') + ".zip";
    t.script.messages = {
        Mail("long", {{"filename=\"" + longName + "\"", "long"}}),
        Mail("control", {{"filename=\"=?UTF-8?B?" + QByteArray("a\nEVIL\x01.zip").toBase64() + "?=\"", "ctl"}}),
        Mail("behind")};
    EXPECT_FALSE(t.receive());
    const QStringList atm = t.files(QStringLiteral("atm"));
    ASSERT_EQ(atm.size(), 2) << atm.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(atm.contains(QStringLiteral("a_EVIL_.zip")));
    for (const QString &name : atm)
        EXPECT_LE(name.toUtf8().size(), MaxStoredNameBytes);
    EXPECT_EQ(t.script.deleted, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(t.messages().contains("behind"));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("is stored as")).size(), 2);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("a\\x0aEVIL\\x01.zip")).size(), 1);
    for (const QString &line : t.view.memo)
        for (const QChar c : line)
            EXPECT_GE(c.unicode(), 0x20) << line.toStdString();
    EXPECT_TRUE(t.workEmpty());
}

// A listing that is not what STAT says is not believed: every message is
// fetched and known by what it holds, and none is deleted unfetched.
TEST(ReceiveFaults, ABrokenListingFallsBackToWhatTheMessagesHold)
{
    const struct {
        const char *name;
        std::function<void(Pop3Script &)> fault;
    } rows[] = {
        {"a repeated UIDL id", [](Pop3Script &p) { p.uidlListing = "1 same\r\n2 same\r\n3 other\r\n"; }},
        {"a UIDL id on a message not there", [](Pop3Script &p) { p.uidlListing = "1 a\r\n2 b\r\n7 c\r\n"; }},
        {"a UIDL listing shorter than STAT", [](Pop3Script &p) { p.uidlListing = "1 same\r\n2 b\r\n"; }},
        {"a LIST listing not matching STAT", [](Pop3Script &p) { p.listListing = "1 100\r\n1 100\r\n3 100\r\n"; }},
    };
    for (const auto &row : rows) {
        Station2 t;
        t.script.capa = true;
        t.script.messages = {Mail("one"), Mail("two"), Mail("three")};
        // An earlier session delivered the message with id "same" and its QUIT never came.
        t.write(QStringLiteral("seen.list"), "D U%20same\n");
        row.fault(t.script);
        EXPECT_FALSE(t.receive()) << row.name;
        EXPECT_EQ(t.sent("RETR").size(), 3) << row.name;
        EXPECT_EQ(t.script.deleted, (QList<int>{1, 2, 3})) << row.name;
        for (const char *tag : {"one", "two", "three"})
            EXPECT_TRUE(t.messages().contains(tag)) << row.name << ": " << tag;
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("The server's listing cannot be trusted")).size(), 1) << row.name;
        EXPECT_TRUE(t.view.memo.filter(QStringLiteral("delivered in an earlier session")).isEmpty()) << row.name;
    }
}

// A refused STAT, LIST or UIDL (where CAPA lists UIDL) is a temporary failure
// with the reply; nothing is fetched or deleted. Where the server offers
// PIPELINING, LIST and UIDL go out together, and the session still ends
// with its QUIT.
TEST(ReceiveFaults, RefusedListingsAreTemporaryFailures)
{
    const struct {
        const char *name;
        std::function<void(Pop3Script &)> fault;
        const char *text;
    } rows[] = {
        {"STAT", [](Pop3Script &p) { p.statReply = "-ERR mailbox locked\r\n"; }, "STAT refused"},
        {"LIST", [](Pop3Script &p) { p.listReply = "-ERR try later\r\n"; }, "LIST refused"},
        {"UIDL", [](Pop3Script &p) { p.uidlReply = "-ERR index busy\r\n"; }, "UIDL refused"},
    };
    for (const bool pipelining : {false, true})
        for (const auto &row : rows) {
            Station2 t;
            t.script.capa = true;
            t.script.pipelining = pipelining;
            t.script.messages = {Mail("one")};
            row.fault(t.script);
            const auto failure = t.receive();
            ASSERT_TRUE(failure) << row.name;
            EXPECT_EQ(failure->kind(), FailureKind::Temporary) << row.name;
            EXPECT_TRUE(failure->text().contains(QLatin1String(row.text))) << failure->text().toStdString();
            EXPECT_TRUE(failure->text().contains(QStringLiteral("-ERR"))) << row.name;
            EXPECT_TRUE(t.sent("RETR").isEmpty()) << row.name;
            EXPECT_TRUE(t.script.deleted.isEmpty()) << row.name;
            EXPECT_TRUE(t.script.quit) << row.name << (pipelining ? ", pipelined" : "");
        }
}

// Larger than the maximum by its LIST size: never fetched, its header held,
// skipped in later sessions; the mail behind comes.
TEST(ReceiveFaults, AMessageOverTheMaximumIsHeldByItsHeaderAndSkipped)
{
    Station2 t;
    t.station.MaxMessageMB = 1;
    t.script.messages = {Mail("huge"), Mail("behind")};
    t.script.listSizes = {5LL << 20};
    EXPECT_FALSE(t.receive());
    EXPECT_EQ(t.sent("RETR"), QStringList{QStringLiteral("RETR 2")});
    EXPECT_EQ(t.script.deleted, QList<int>{2});
    EXPECT_TRUE(t.read(QStringLiteral("held/held00001.hdr")).contains("Subject: ZORVIK huge"));
    const QStringList held = HeldMailList(t.station.AppDir);
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(held.first().contains(QStringLiteral("larger than the maximum message size of 1 MB")))
        << held.first().toStdString();
    EXPECT_EQ(t.session.SessionStatus, ExitFailed);
    EXPECT_EQ(t.session.SessionHeld, 1);
    EXPECT_EQ(t.session.SessionReceived, 1);

    Station2 again;
    again.station.MaxMessageMB = 1;
    QDir().rename(t.path(QStringLiteral("seen.list")), again.path(QStringLiteral("seen.list")));
    again.script.messages = {Mail("huge")};
    again.script.listSizes = {5LL << 20};
    EXPECT_FALSE(again.receive());
    EXPECT_TRUE(again.sent("RETR").isEmpty());
    EXPECT_TRUE(again.sent("TOP").isEmpty());
    EXPECT_TRUE(again.script.deleted.isEmpty());
    EXPECT_EQ(again.session.SessionStatus, ExitDone);
}

// More than it announced: nothing of it kept, nothing deleted, the messages
// behind it come in the same session over a new connection; in its third
// such session it is set aside and then left alone.
TEST(ReceiveFaults, AMessageSendingMoreThanItsListSizeIsSetAsideInItsThirdSession)
{
    QByteArray seen;
    for (int session = 1; session <= 4; ++session) {
        Station2 t;
        if (!seen.isEmpty())
            t.write(QStringLiteral("seen.list"), seen);
        t.script.messages = {Mail("endless"), Mail("behind")};
        t.script.listSizes = {200};
        t.script.retrEndlessMessage = 1;
        const auto failure = t.receive();
        EXPECT_FALSE(failure) << session << ": " << (failure ? failure->text().toStdString() : "");
        EXPECT_EQ(t.script.deleted, QList<int>{2}) << session;
        EXPECT_TRUE(t.messages().contains("behind")) << session;
        EXPECT_FALSE(t.messages().contains("endless@x.org")) << session;
        EXPECT_TRUE(t.workEmpty()) << session;
        EXPECT_EQ(t.temporaries(), 0) << session;
        if (session < 4) {
            EXPECT_EQ(t.session.SessionStatus, ExitTemporary) << session;
            EXPECT_EQ(t.server.connections, 2) << session;
            // Logged once, and in its third session once more with its HELD line.
            EXPECT_EQ(t.view.memo.filter(QStringLiteral("than the 200 octets it announced in its LIST")).size(),
                      session == 3 ? 2 : 1)
                << session;
        } else {
            EXPECT_TRUE(t.sent("RETR 1").isEmpty()) << "set aside: not asked for again";
            EXPECT_EQ(t.session.SessionStatus, ExitDone);
        }
        const QStringList held = HeldMailList(t.station.AppDir);
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("HELD:")).size(), session == 3 ? 1 : 0) << session;
        if (session == 3) {
            EXPECT_TRUE(
                t.view.memo.filter(QStringLiteral("HELD:")).value(0).contains(QStringLiteral("left on the server")));
        }
        seen = t.read(QStringLiteral("seen.list"));
        // The delivered message is gone from the next session's mailbox.
        seen.replace("D U%20uid-2\n", "");
    }
}

// A mail that cannot be stored for a reason of its own is held whole, deleted
// after the copy, and the mail behind it still comes; the session ends 1.
TEST(ReceiveFaults, APoisonMailIsHeldWholeAndTheQueueGoesOn)
{
    const struct {
        const char *name;
        QByteArray mail;
        std::function<void(Station2 &)> prepare;
        const char *reason;
    } rows[] = {
        {"a header line of 4 MB",
         "From: a@x.org\r\nSubject: ZORVIK big\r\nX-Big: " + QByteArray(4 << 20, 'h') + "\r\n\r\nbody\r\n",
         [](Station2 &) {}, "a header line longer than 1048576 bytes"},
        {"an attachment write refused for that file only", Mail("refused", {{"filename=\"gate.zip\"", "PK"}}),
         [](Station2 &t) { QDir().mkpath(t.path(QStringLiteral("atm/.zorvik-tmp.gate.zip"))); },
         "Cannot save the attachment gate.zip"},
    };
    for (const auto &row : rows) {
        Station2 t;
        row.prepare(t);
        t.script.messages = {row.mail, Mail("behind")};
        EXPECT_FALSE(t.receive()) << row.name;
        EXPECT_EQ(t.read(QStringLiteral("held/held00001.eml")), row.mail) << row.name;
        EXPECT_EQ(t.script.deleted, (QList<int>{1, 2})) << row.name;
        EXPECT_TRUE(t.messages().contains("behind")) << row.name;
        const QStringList heldLines = t.view.memo.filter(QStringLiteral("HELD:"));
        ASSERT_EQ(heldLines.size(), 1) << row.name;
        EXPECT_TRUE(heldLines.first().contains(QLatin1String(row.reason))) << heldLines.first().toStdString();
        EXPECT_EQ(HeldMailList(t.station.AppDir).size(), 1) << row.name;
        EXPECT_EQ(t.session.SessionStatus, ExitFailed) << row.name;
        EXPECT_EQ(t.session.SessionHeld, 1) << row.name;
        EXPECT_EQ(t.session.SessionReceived, 1) << row.name;
        EXPECT_TRUE(t.workEmpty()) << row.name;
    }
}

// A reserve the disk cannot keep: a local failure, the message in hand not
// deleted, nothing of it left in the work folder.
TEST(ReceiveFaults, AFullReserveIsALocalFailureAndDeletesNothing)
{
    Station2 t;
    t.station.ReserveMB = MaxMessageMBMax; // a terabyte: more than this disk has free
    t.script.messages = {Mail("one")};
    const auto failure = t.receive();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::Local);
    EXPECT_TRUE(failure->text().contains(QStringLiteral("free-space reserve"))) << failure->text().toStdString();
    EXPECT_TRUE(t.script.deleted.isEmpty());
    EXPECT_TRUE(t.workEmpty());
    EXPECT_TRUE(t.messages().isEmpty());
}

TEST(WorkFolder, RecoveryEmptiesItAndSaysWhatWent)
{
    Station2 t;
    t.write(QStringLiteral("work/message.eml"), "half a mail");
    QDir().mkpath(t.path(QStringLiteral("work/unpacked")));
    t.write(QStringLiteral("work/unpacked/x"), "x");
    EXPECT_EQ(EmptyWorkFolder(t.station), 2);
    EXPECT_TRUE(t.workEmpty());
    ASSERT_EQ(t.view.memo.filter(QStringLiteral("Recovery: removing 2 unfinished work file(s)")).size(), 1);
    EXPECT_TRUE(t.view.memo.filter(QStringLiteral("Recovery:")).first().contains(QStringLiteral("message.eml")));
    EXPECT_EQ(EmptyWorkFolder(t.station), 0);
}

// A stranger's mail (partners.cfg lists others) with a name of 300 bytes is
// held once, its attachment kept under a safe name, and removed from the server.
TEST(ReceiveFaults, AStrangersMailWithALongAttachmentNameIsHeldOnce)
{
    Station2 t;
    t.write(QStringLiteral("partners.cfg"), "carol@c.test\r\n"); // the sysop's own text: no tab writes it
    t.script.messages = {Mail("stranger", {{"filename=\"" + QByteArray(296, 'L') + ".zip\"", "PK"}}), Mail("behind")};
    EXPECT_FALSE(t.receive());
    EXPECT_EQ(t.script.deleted, (QList<int>{1, 2}));
    const QStringList held = t.files(QStringLiteral("held"));
    EXPECT_TRUE(held.contains(QStringLiteral("held00001.eml")));
    EXPECT_TRUE(held.contains(QStringLiteral("held00002.eml")));
    int attachments = 0;
    for (const QString &name : held) {
        EXPECT_LE(name.toUtf8().size(), MaxStoredNameBytes) << name.toStdString();
        attachments += name.startsWith(QStringLiteral("held00001-1-")) ? 1 : 0;
    }
    EXPECT_EQ(attachments, 1);
    EXPECT_EQ(HeldMailList(t.station.AppDir).size(), 2);
    EXPECT_EQ(t.session.SessionHeld, 2);
}

// A connection that breaks inside a message holds up nothing behind it, and,
// since the network may be at fault, never sets the message aside.
TEST(ReceiveFaults, AConnectionBrokenInAMessageSkipsItForTheSessionOnly)
{
    QByteArray seen;
    for (int session = 1; session <= 4; ++session) {
        Station2 t;
        if (!seen.isEmpty())
            t.write(QStringLiteral("seen.list"), seen);
        t.script.messages = {Mail("dropped"), Mail("behind")};
        t.script.dropInRetr = 1;
        EXPECT_FALSE(t.receive()) << session;
        EXPECT_EQ(t.sent("RETR 1").size(), 1) << session;
        EXPECT_EQ(t.script.deleted, QList<int>{2}) << session;
        EXPECT_TRUE(t.messages().contains("behind")) << session;
        EXPECT_EQ(t.session.SessionStatus, ExitTemporary) << session;
        EXPECT_TRUE(HeldMailList(t.station.AppDir).isEmpty()) << session;
        EXPECT_TRUE(t.workEmpty()) << session;
        seen = t.read(QStringLiteral("seen.list"));
        seen.replace("D U%20uid-2\n", "");
    }
}
