#include "inbound/ImportAttachments.h"
#include "inbound/MailInDelivery.h"
#include "outbound/SendJournal.h"
#include "session/SessionRecovery.h"
#include "support/TestStation.h"
#include "support/ZipWrite.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QByteArray Fwd1 = "SB ALL @ WW < A $R1\r\nOne\r\nbody\r\n/EX\r\n";
const QByteArray Fwd2 = "SB ALL @ WW < B $R2\r\nTwo\r\nbody\r\n/EX\r\n";

struct RecoveryStation : TestStation {
    RecoveryStation()
    {
        for (const char *dir : {"atm", "workdir1", "workdir2", "mes", "mpart", "in", "exp", "backup/s"})
            QDir().mkpath(path(QString::fromLatin1(dir)));
        Station &s = station;
        s.ImportAction = 2;
        s.MailInDir = path(QStringLiteral("in"));
        s.ExportDir = path(QStringLiteral("exp"));
        s.BackupDays = 1;
        s.BackupDir = path(QStringLiteral("backup/s"));
        s.MailInWaitSeconds = 1;
    }
    QStringList files(const char *dir) const
    {
        return QDir(path(QString::fromLatin1(dir))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Recovery, then the import stage as a session runs it.
    void rerun()
    {
        RecoverInterruptedSession(station);
        ProcessAttachments(station);
    }
};

} // namespace

// Each kind of leftover a kill leaves, and what one uninterrupted session
// would have given the BBS.
TEST(SessionRecovery, EveryLeftoverEndsInOneWholeMailIn)
{
    struct Case {
        const char *name;
        std::function<void(RecoveryStation &)> leave;
        QByteArray mailIn;
    };
    const Case cases[] = {
        {"own temporaries",
         [](RecoveryStation &t) {
             t.write(QStringLiteral("atm/.zorvik-tmp.gate.zip"), "PK half");
             t.write(QStringLiteral("workdir2/.zorvik-tmp.fwd1"), "SB ALL @ WW < A $R1\r\nOne\r\nbo");
             t.write(QStringLiteral(".zorvik-tmp.MAIL.IN"), Fwd1);
         },
         QByteArray()},
        {"unpack cut off",
         [](RecoveryStation &t) {
             ASSERT_TRUE(WriteZip(t.path(QStringLiteral("atm/gate.zip")), {{"fwd1", Fwd1}, {"fwd2", Fwd2}}));
             t.write(QStringLiteral("workdir1/fwd1"), Fwd1.left(12));
         },
         Fwd1 + Fwd2},
        {"move into workdir2 cut off",
         [](RecoveryStation &t) {
             ASSERT_TRUE(WriteZip(t.path(QStringLiteral("atm/gate.zip")), {{"fwd1", Fwd1}, {"fwd2", Fwd2}}));
             t.write(QStringLiteral("workdir2/fwd1"), Fwd1);
             t.write(QStringLiteral("workdir1/fwd2"), Fwd2);
             t.write(QStringLiteral("unpack.journal"), "gate.zip");
         },
         Fwd1 + Fwd2},
        {"append to MAIL.IN cut off",
         [](RecoveryStation &t) {
             t.write(QStringLiteral("workdir2/fwd1"), Fwd1);
             t.write(QStringLiteral("MAIL.IN"), Fwd1.left(20));
             t.write(QStringLiteral("mailin.journal"), "appending\n" + t.path(QStringLiteral("MAIL.IN")).toUtf8() +
                                                           "\n0\n" + t.path(QStringLiteral("workdir2/fwd1")).toUtf8() +
                                                           "\n");
         },
         Fwd1},
        {"append done, sources not yet removed",
         [](RecoveryStation &t) {
             t.write(QStringLiteral("workdir2/fwd1"), Fwd1);
             t.write(QStringLiteral("MAIL.IN"), Fwd1);
             t.write(QStringLiteral("mailin.journal"), "appended\n" + t.path(QStringLiteral("MAIL.IN")).toUtf8() +
                                                           "\n0\n" + t.path(QStringLiteral("workdir2/fwd1")).toUtf8() +
                                                           "\n");
         },
         Fwd1},
        {"delivery cut off before the rename",
         [](RecoveryStation &t) {
             t.write(QStringLiteral("MAIL.IN.sent"), Fwd1 + Fwd2);
             t.write(QStringLiteral("in/.mail.in.zorvik"), Fwd1 + Fwd2);
         },
         Fwd1 + Fwd2},
        {"MAIL.IN waiting from an earlier session, workdir2 left",
         [](RecoveryStation &t) {
             t.write(QStringLiteral("MAIL.IN"), Fwd1);
             t.write(QStringLiteral("workdir2/fwd2"), Fwd2);
         },
         Fwd1 + Fwd2},
    };
    for (const Case &c : cases) {
        RecoveryStation t;
        c.leave(t);
        t.rerun();
        EXPECT_EQ(t.read(QStringLiteral("in/mail.in")), c.mailIn) << c.name;
        EXPECT_EQ(t.files("workdir1"), QStringList()) << c.name;
        EXPECT_EQ(t.files("workdir2"), QStringList()) << c.name;
        EXPECT_EQ(t.files("atm"), QStringList()) << c.name;
        EXPECT_FALSE(t.exists(QStringLiteral("MAIL.IN"))) << c.name;
        EXPECT_FALSE(t.exists(QStringLiteral("MAIL.IN.sent"))) << c.name;
        EXPECT_FALSE(t.exists(QStringLiteral("in/.mail.in.zorvik"))) << c.name;
        for (const char *journal : {"unpack.journal", "mailin.journal", "report.journal"})
            EXPECT_FALSE(t.exists(QString::fromLatin1(journal))) << c.name << " " << journal;
        EXPECT_GE(t.view.memo.filter(QStringLiteral("Recovery: ")).size(), 1) << c.name;
        // A second run after it adds nothing.
        QFile::remove(t.path(QStringLiteral("in/mail.in")));
        t.rerun();
        EXPECT_FALSE(t.exists(QStringLiteral("in/mail.in"))) << c.name;
    }
}

TEST(SessionRecovery, ADeliveredMailInIsBackedUpAndNotDeliveredAgain)
{
    RecoveryStation t;
    t.write(QStringLiteral("MAIL.IN.sent"), Fwd1);
    t.write(QStringLiteral("in/mail.in"), Fwd1); // the rename into the BBS's folder was done
    RecoverInterruptedSession(t.station);
    EXPECT_FALSE(t.exists(QStringLiteral("MAIL.IN.sent")));
    EXPECT_FALSE(t.exists(QStringLiteral("MAIL.IN")));
    EXPECT_EQ(t.read(QStringLiteral("backup/s/mail.in")), Fwd1);
    EXPECT_EQ(t.read(QStringLiteral("in/mail.in")), Fwd1);
}

TEST(SessionRecovery, AnArchiveTheServerAcceptedIsFinishedWithoutSending)
{
    struct Case {
        const char *name;
        bool multipart;
        bool changedSince; // the BBS wrote the export file anew after the kill
    };
    for (const Case &c :
         {Case{"single", false, false}, Case{"part", true, false}, Case{"export file written anew", false, true}}) {
        RecoveryStation t;
        const QString carried =
            c.multipart ? t.path(QStringLiteral("mpart/gate.out_1")) : t.path(QStringLiteral("exp/gate.out"));
        const QString archive = c.multipart ? QStringLiteral("gate.out_1.zip") : QStringLiteral("gate.zip");
        QFile out(carried);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Fwd1);
        out.close();
        t.write(archive, "PK archive");
        JournalSent(t.station, archive, carried, CarriedDigest(carried));
        if (c.changedSince) {
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Append));
            out.write(Fwd2);
            out.close();
        }
        EXPECT_EQ(CompleteJournalledSends(t.station), 1) << c.name;
        EXPECT_FALSE(t.exists(archive)) << c.name;
        EXPECT_EQ(t.read(QStringLiteral("backup/s/") + archive), QByteArray("PK archive")) << c.name;
        EXPECT_EQ(QFileInfo::exists(carried), c.changedSince) << c.name;
        EXPECT_FALSE(t.exists(QStringLiteral("send.journal"))) << c.name;
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("Recovery: ") + archive).size(), 1) << c.name;
        EXPECT_EQ(CompleteJournalledSends(t.station), 0) << c.name;
    }
}
