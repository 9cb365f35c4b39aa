/*
 * Drives the station's sending stages against a real SMTP server and checks what lands in the
 * recipients' mailboxes. Export files are cut into parts where their row asks for it, packed into
 * archives and mailed, in that order, since each stage works on the files of the one before.
 * Carried then unpacks each received mail so that its content can be compared byte for byte with
 * what was exported. The station's memo lines and the files left on disk show how a run ended.
 */
#include "OutboundStation.h"
#include "outbound/Multipart.h"
#include "outbound/SendConnection.h"
#include "outbound/SendSequences.h"
#include "outbound/ZipPackaging.h"
#include "support/MimeRead.h"
#include "support/ZipRead.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The one entry of the archive a mail carries.
ZipEntryRead Carried(TestStation &t, const QByteArray &mail)
{
    // received.zip is overwritten by each call. An archive with no entry or with several gives an
    // empty ZipEntryRead, so the caller's comparison of names and contents fails.
    const Parsed parsed = Parse(mail);
    t.write(QStringLiteral("received.zip"), parsed.attachment);
    const auto entries = ReadZip(t.path(QStringLiteral("received.zip")));
    return entries.size() == 1 ? entries.first() : ZipEntryRead{};
}

} // namespace

TEST(OutboundMail, SingleMultipartAndGroupMailsArriveByteForByte)
{
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw"), QStringLiteral("carol:carol-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    OutboundStation t(stack);
    // big.out below is about 57 KB, three messages of some 19 KB, and is expected as two parts. At
    // least one part is therefore larger than 25 KB: the setting is not a hard upper limit.
    t.station.MultipartSizeKB = 25;
    const QByteArray single = ExportMessages(3, 2000, "S");
    const QByteArray big = ExportMessages(3, 20000, "M");
    const QByteArray group = ExportMessages(2, 500, "G");
    t.row(0, QStringLiteral("gate.out"), QStringLiteral("bob@localhost"), false, single);
    t.row(1, QStringLiteral("big.out"), QStringLiteral("bob@localhost"), true, big);
    // FRIENDS is no address but the name of a group, whose members stand in FRIENDS.grp. The blank
    // line in that file must not count as a recipient.
    t.row(2, QStringLiteral("group.out"), QStringLiteral("FRIENDS"), false, group);
    t.write(QStringLiteral("FRIENDS.grp"), "bob@localhost\r\n\r\ncarol@localhost\r\n");

    CreateMultipart(t.station, t.station, t.session);
    CreateZips(t.station, t.station, t.session);
    SendSingle(t.station, t.station, t.session);
    SendMultipart(t.station, t.station, t.session);
    EXPECT_FALSE(t.view.memo.contains(QStringLiteral("SMTP Exception Error!"))) << t.view.memo.join('\n').toStdString();

    // Bob gets four mails: gate.out, two parts of big.out and his copy of group.out. Carol gets
    // the group mail alone.
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 4));
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("carol"), 1));
    // Keyed by entry name, so the order in which the mails arrive doesn't matter. A file that
    // never came reads as empty and fails its comparison.
    QMap<QString, QByteArray> byName;
    QByteArray parts;
    for (const QByteArray &mail : stack.messages(QStringLiteral("bob"))) {
        const ZipEntryRead entry = Carried(t, mail);
        byName[entry.name] = entry.data;
    }
    EXPECT_EQ(byName.value(QStringLiteral("gate.out")), single);
    EXPECT_EQ(byName.value(QStringLiteral("group.out")), group);
    EXPECT_EQ(byName.value(QStringLiteral("big.out_1")) + byName.value(QStringLiteral("big.out_2")), big);
    EXPECT_EQ(Carried(t, stack.messages(QStringLiteral("carol")).first()).data, group);

    // After a successful send the export files, the archives and the cut parts must be gone from
    // the working folders; the copy in the backup folder stays.
    for (const char *gone : {"exp/gate.out", "exp/big.out", "exp/group.out", "gate.zip", "group.zip", "big.out_1.zip",
                             "mpart/big.out_1", "mpart/big.out_2"})
        EXPECT_FALSE(t.exists(QString::fromLatin1(gone))) << gone;
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/mpart/big.out_2")));
}

TEST(OutboundMail, ARefusedRecipientStillDeliversToTheOthers)
{
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    OutboundStation t(stack);
    t.row(0, QStringLiteral("gate.out"), QStringLiteral("FRIENDS"), false, ExportMessages(1, 100));
    // The unknown address comes first, so the refusal happens before bob's turn and must not end
    // the delivery.
    t.write(QStringLiteral("FRIENDS.grp"), "nobody@localhost\r\nbob@localhost\r\n");
    CreateZips(t.station, t.station, t.session);
    SendSingle(t.station, t.station, t.session);
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Recipient \"nobody@localhost\" not found.")));
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Message with file : gate.out delivered OK!")));
    EXPECT_TRUE(stack.waitForCount(QStringLiteral("bob"), 1));
}

// A session's single and multipart messages over one connection to Postfix
// (RSET between them): every one arrives, the log says what it says over
// separate connections.
TEST(OutboundMail, OneConnectionCarriesSingleAndMultipartMessages)
{
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    OutboundStation t(stack);
    t.station.MultipartSizeKB = 25;
    const QByteArray single = ExportMessages(2, 1000, "S");
    const QByteArray big = ExportMessages(3, 20000, "M");
    t.row(0, QStringLiteral("gate.out"), QStringLiteral("bob@localhost"), false, single);
    t.row(1, QStringLiteral("big.out"), QStringLiteral("bob@localhost"), true, big);
    CreateMultipart(t.station, t.station, t.session);
    CreateZips(t.station, t.station, t.session);
    {
        // Both stages get the same connection object, and neither may close it: quit() is the
        // caller's job once the last stage is done.
        SendConnection connection(t.station);
        SendSingle(t.station, t.station, t.session, connection);
        EXPECT_TRUE(connection.isOpen()) << "kept for the multipart stage";
        SendMultipart(t.station, t.station, t.session, connection);
        connection.quit();
        EXPECT_FALSE(connection.isOpen());
    }
    // filter finds the words anywhere in a line, whatever kind of error stands before them, while
    // contains below needs the whole line.
    EXPECT_TRUE(t.view.memo.filter(QStringLiteral("Exception Error!")).isEmpty())
        << t.view.memo.join('\n').toStdString();
    for (const char *line :
         {"Message with file : gate.out delivered OK!", "Message with file : big.out_1 delivered OK!",
          "Message with file : big.out_2 delivered OK!"})
        EXPECT_TRUE(t.view.memo.contains(QLatin1String(line))) << line;
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 3));
    QMap<QString, QByteArray> byName;
    for (const QByteArray &mail : stack.messages(QStringLiteral("bob"))) {
        const ZipEntryRead entry = Carried(t, mail);
        byName[entry.name] = entry.data;
    }
    EXPECT_EQ(byName.value(QStringLiteral("gate.out")), single);
    EXPECT_EQ(byName.value(QStringLiteral("big.out_1")) + byName.value(QStringLiteral("big.out_2")), big);
}
