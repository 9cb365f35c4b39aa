/*
 * Plays through what a killed session leaves on disk and checks that the next one finishes it
 * without losing or doubling mail. Most tests lay out leftovers in a fresh RecoveryStation, run
 * RecoverInterruptedSession, often followed by ProcessAttachments, and then compare folders,
 * journals and memo lines with the expected end state. The send tests let JournalSent write the
 * record first and then change the files around it. The FileModes tests run the same import path
 * under a changed umask, which belongs to the whole process and is put back after the run.
 */
#include "inbound/ImportAttachments.h"
#include "inbound/MailInDelivery.h"
#include "outbound/SendJournal.h"
#include "session/SessionRecovery.h"
#include "support/TestStation.h"
#include "support/ZipWrite.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Two complete messages that differ in sender, id and title, so a comparison shows a lost, doubled
// or swapped message. The first line of Fwd1 is 19 characters plus CR LF, which the cut lengths
// used below rely on.
const QByteArray Fwd1 = "SB ALL @ WW < A $R1\r\nOne\r\nbody\r\n/EX\r\n";
const QByteArray Fwd2 = "SB ALL @ WW < B $R2\r\nTwo\r\nbody\r\n/EX\r\n";

// Gives the nine permission bits, or -1 when stat fails, so a missing file can't match any
// expected mode.
int ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

struct RecoveryStation : TestStation {
    // Sets up MailIn as the import action, with the BBS's import and export folders and the backup
    // folder all under the test's own directory. Tests that need another action override it after
    // construction.
    RecoveryStation()
    {
        for (const char *dir : {"atm", "workdir1", "workdir2", "mes", "mpart", "in", "exp", "backup/s"})
            QDir().mkpath(path(QString::fromLatin1(dir)));
        Station &s = station;
        s.ImportAction = ImportActionChoice::MailIn;
        s.MailInDir = path(QStringLiteral("in"));
        s.ExportDir = path(QStringLiteral("exp"));
        s.BackupDays = 1;
        session.BackupDir = path(QStringLiteral("backup/s"));
        s.MailInWaitSeconds = 1;
    }
    // Hidden files are listed too, because the temporaries start with a dot and would otherwise go
    // unnoticed in the checks for empty folders.
    QStringList files(const char *dir) const
    {
        return QDir(path(QString::fromLatin1(dir))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Recovery, then the import stage as a session runs it.
    void rerun()
    {
        // Recovery has to come first: the import stage then works on folders and a MAIL.IN that
        // are already consistent.
        RecoverInterruptedSession(station, session);
        ProcessAttachments(station, station, session);
    }
};

} // namespace

// Each kind of leftover a kill leaves, and what one uninterrupted session
// would have given the BBS.
TEST(SessionRecovery, EveryLeftoverEndsInOneWholeMailIn)
{
    // The function in leave builds the leftovers in an otherwise empty station; mailIn is the
    // exact content the BBS must find after one rerun.
    struct Case {
        const char *name;
        std::function<void(RecoveryStation &)> leave;
        QByteArray mailIn;
    };
    const Case cases[] = {
        {"own temporaries",
         [](RecoveryStation &t) {
             // Files under the temporary prefix count as unfinished whatever they hold. Even the
             // complete Fwd1 under the temporary name of MAIL.IN must not reach the BBS, so the
             // expected content is empty.
             t.write(QStringLiteral("atm/.zorvik-tmp.gate.zip"), "PK half");
             t.write(QStringLiteral("workdir2/.zorvik-tmp.fwd1"), "SB ALL @ WW < A $R1\r\nOne\r\nbo");
             t.write(QStringLiteral(".zorvik-tmp.MAIL.IN"), Fwd1);
         },
         QByteArray()},
        {"unpack cut off",
         [](RecoveryStation &t) {
             // The archive is still in atm, so the 12 bytes in workdir1, which end inside the
             // first line of Fwd1, are worthless. They must be dropped and both messages unpacked
             // again from the archive.
             ASSERT_TRUE(WriteZip(t.path(QStringLiteral("atm/gate.zip")), {{"fwd1", Fwd1}, {"fwd2", Fwd2}}));
             t.write(QStringLiteral("workdir1/fwd1"), Fwd1.left(12));
         },
         Fwd1 + Fwd2},
        {"move into workdir2 cut off",
         [](RecoveryStation &t) {
             ASSERT_TRUE(WriteZip(t.path(QStringLiteral("atm/gate.zip")), {{"fwd1", Fwd1}, {"fwd2", Fwd2}}));
             // One file has been moved and the other not, while the archive is still there and the
             // journal names it. Using the moved files and the archive both would deliver messages
             // twice; each is expected once.
             t.write(QStringLiteral("workdir2/fwd1"), Fwd1);
             t.write(QStringLiteral("workdir1/fwd2"), Fwd2);
             t.write(QStringLiteral("unpack.journal"), "gate.zip");
         },
         Fwd1 + Fwd2},
        {"append to MAIL.IN cut off",
         [](RecoveryStation &t) {
             // The first 20 bytes of Fwd1 end between CR and LF. The journal says "appending", so
             // the piece must not stay in front of the full copy that is still in workdir2.
             t.write(QStringLiteral("workdir2/fwd1"), Fwd1);
             t.write(QStringLiteral("MAIL.IN"), Fwd1.left(20));
             t.write(QStringLiteral("mailin.journal"), "appending\n" + t.path(QStringLiteral("MAIL.IN")).toUtf8() +
                                                           "\n0\n" + t.path(QStringLiteral("workdir2/fwd1")).toUtf8() +
                                                           "\n");
         },
         Fwd1},
        {"append done, sources not yet removed",
         [](RecoveryStation &t) {
             // The same files with "appended" in the journal: MAIL.IN already holds the message,
             // and the source in workdir2 only has to go. Appending it again would give Fwd1
             // twice.
             t.write(QStringLiteral("workdir2/fwd1"), Fwd1);
             t.write(QStringLiteral("MAIL.IN"), Fwd1);
             t.write(QStringLiteral("mailin.journal"), "appended\n" + t.path(QStringLiteral("MAIL.IN")).toUtf8() +
                                                           "\n0\n" + t.path(QStringLiteral("workdir2/fwd1")).toUtf8() +
                                                           "\n");
         },
         Fwd1},
        {"delivery cut off before the rename",
         [](RecoveryStation &t) {
             // No in/mail.in exists, so the rename never happened and the mail still has to be
             // delivered, once, although two full copies of it lie around.
             t.write(QStringLiteral("MAIL.IN.sent"), Fwd1 + Fwd2);
             t.write(QStringLiteral("in/.mail.in.zorvik"), Fwd1 + Fwd2);
         },
         Fwd1 + Fwd2},
        {"MAIL.IN waiting from an earlier session, workdir2 left",
         [](RecoveryStation &t) {
             // There is no journal, so MAIL.IN is whole and must be kept. The newer message goes
             // behind it, which gives Fwd1 before Fwd2.
             t.write(QStringLiteral("MAIL.IN"), Fwd1);
             t.write(QStringLiteral("workdir2/fwd2"), Fwd2);
         },
         Fwd1 + Fwd2},
    };
    // Each case gets its own station, so leftovers and memo lines of one can't affect the next.
    for (const Case &c : cases) {
        RecoveryStation t;
        c.leave(t);
        t.rerun();
        // Besides the right content for the BBS, no working file, archive or journal may remain,
        // since any of them could be taken for a leftover by the next session.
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
        // With mail.in gone, as after an import by the BBS, a source that was still lying around
        // would show up as a new mail.in.
        t.rerun();
        EXPECT_FALSE(t.exists(QStringLiteral("in/mail.in"))) << c.name;
    }
}

// Here in/mail.in stands beside MAIL.IN.sent, which is how a finished delivery is told from one
// cut off before its rename. What remains is to move the sent copy to the backup under the name
// mail.in, leaving the BBS's file as it is.
TEST(SessionRecovery, ADeliveredMailInIsBackedUpAndNotDeliveredAgain)
{
    RecoveryStation t;
    t.write(QStringLiteral("MAIL.IN.sent"), Fwd1);
    t.write(QStringLiteral("in/mail.in"), Fwd1); // the rename into the BBS's folder was done
    RecoverInterruptedSession(t.station, t.session);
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
        QByteArray afterwards; // what the export file holds when the next session starts
        QByteArray left;       // what stays of it (nothing: removed)
    };
    // The file must lose just what the archive carried. Fwd1 + Fwd2 begins with the carried Fwd1,
    // so only Fwd2 stays; a file that is now Fwd2 alone doesn't begin with it, so it stays whole.
    // An unchanged file has nothing left and is removed.
    const Case cases[] = {
        {"single", false, Fwd1, {}},
        {"part", true, Fwd1, {}},
        {"the BBS appended after the kill", false, Fwd1 + Fwd2, Fwd2},
        {"the BBS wrote it anew", false, Fwd2, Fwd2},
    };
    for (const Case &c : cases) {
        RecoveryStation t;
        // A part is carried from mpart, a single file straight from the export folder, and the
        // archive's name follows from that.
        const QString carriedName = c.multipart ? QStringLiteral("mpart/gate.out_1") : QStringLiteral("exp/gate.out");
        const QString carried = t.path(carriedName);
        const QString archive = c.multipart ? QStringLiteral("gate.out_1.zip") : QStringLiteral("gate.zip");
        QFile out(carried);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Fwd1);
        out.close();
        ::chmod(QFile::encodeName(carried).constData(), 0664);
        t.write(archive, "PK archive");
        // The digest must be taken while the file still holds Fwd1, since it stands for what the
        // server accepted. Taken after the rewrite below, it would cover mail that was never sent.
        JournalSent(t.station, archive, carried, CarriedDigest(carried));
        if (c.afterwards != Fwd1) {
            // Truncating keeps the same file, so the mode 0664 set above survives and can be
            // checked after recovery has cut the file.
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.afterwards);
            out.close();
        }
        // The return value counts the sends that were finished: 1 here, and 0 in the repeated call
        // at the end, because the journal is gone by then.
        EXPECT_EQ(CompleteJournalledSends(t.station, t.station, t.session), 1) << c.name;
        EXPECT_FALSE(t.exists(archive)) << c.name;
        EXPECT_EQ(t.read(QStringLiteral("backup/s/") + archive), QByteArray("PK archive")) << c.name;
        EXPECT_EQ(QFileInfo::exists(carried), !c.left.isEmpty()) << c.name;
        if (!c.left.isEmpty()) {
            EXPECT_EQ(t.read(carriedName), c.left) << c.name;
            EXPECT_EQ(ModeOf(carried), 0664) << c.name << ": the BBS's file keeps its mode";
        }
        EXPECT_FALSE(t.exists(QStringLiteral("send.journal"))) << c.name;
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("Recovery: ") + archive).size(), 1) << c.name;
        EXPECT_EQ(CompleteJournalledSends(t.station, t.station, t.session), 0) << c.name;
    }
}

// ZORVIK's own files are the station's alone (umask 077, as main() sets it);
// what it puts into the BBS's folders takes the mode of the BBS's files there.
TEST(FileModes, StationFilesArePrivateAndMailInTakesTheBbsMode)
{
    struct Case {
        const char *name;
        int bbsFileMode; // -1: no file of the BBS in its folder
        int folderMode;
        int expected;
    };
    // The new file takes the read and write bits but no execute bits: 0755 of a program becomes
    // 0644. With no file to go by, the folder's mode serves the same way, so 0750 becomes 0640.
    const Case cases[] = {{"beside a BBS file", 0644, 0755, 0644},
                          {"beside a group-writable BBS file", 0664, 0775, 0664},
                          {"beside a BBS program", 0755, 0755, 0644},
                          {"in an empty folder", -1, 0750, 0640}};
    for (const Case &c : cases) {
        RecoveryStation t;
        // Set after the station has made its folders, so it governs the files written from here
        // on. The chmod calls aren't subject to it and give exact modes.
        const mode_t previous = ::umask(077);
        if (c.bbsFileMode >= 0) {
            t.write(QStringLiteral("in/fbb.sys"), "x");
            ::chmod(QFile::encodeName(t.path(QStringLiteral("in/fbb.sys"))).constData(), mode_t(c.bbsFileMode));
        }
        ::chmod(QFile::encodeName(t.path(QStringLiteral("in"))).constData(), mode_t(c.folderMode));
        ASSERT_TRUE(WriteZip(t.path(QStringLiteral("atm/gate.zip")), {{"fwd1", Fwd1}}));
        t.rerun();
        ::umask(previous);
        EXPECT_EQ(t.read(QStringLiteral("in/mail.in")), Fwd1) << c.name;
        EXPECT_EQ(ModeOf(t.path(QStringLiteral("in/mail.in"))), c.expected) << c.name;
        // The backups stay private even when the delivered copy is readable by others: 0666
        // without the bits of 077 is 0600.
        EXPECT_EQ(ModeOf(t.path(QStringLiteral("backup/s/mail.in"))), 0600) << c.name;
        EXPECT_EQ(ModeOf(t.path(QStringLiteral("backup/s/atm/gate.zip"))), 0600) << c.name;
    }
}

// Attachments moved or unpacked into the BBS's import folder read as the
// BBS's own files there, never with the bits of the archive's entries.
TEST(FileModes, WhatGoesIntoTheImportFolderTakesTheBbsMode)
{
    struct Case {
        ImportActionChoice action;
        const char *file;
    };
    // Move puts the archive itself into the folder, Unzip the entry inside it, so the file to look
    // for differs.
    for (const Case &c :
         {Case{ImportActionChoice::Move, "imp/gate.zip"}, Case{ImportActionChoice::Unzip, "imp/fwd1"}}) {
        RecoveryStation t;
        QDir().mkpath(t.path(QStringLiteral("imp")));
        t.station.ImportAction = c.action;
        t.station.ImportDir = t.path(QStringLiteral("imp"));
        t.write(QStringLiteral("imp/bbs.dat"), "x");
        ::chmod(QFile::encodeName(t.path(QStringLiteral("imp/bbs.dat"))).constData(), 0664);
        ASSERT_TRUE(WriteZip(t.path(QStringLiteral("atm/gate.zip")), {{"fwd1", Fwd1}}));
        // Under this umask a plainly created file gets at most 0600, so the expected 0664 can only
        // come from an explicit change to the mode of bbs.dat.
        const mode_t previous = ::umask(077);
        t.rerun();
        ::umask(previous);
        EXPECT_EQ(t.read(QString::fromLatin1(c.file)).isEmpty(), false) << c.file;
        EXPECT_EQ(ModeOf(t.path(QString::fromLatin1(c.file))), 0664) << c.file;
        EXPECT_FALSE(t.exists(QStringLiteral("atm/gate.zip"))) << c.file;
        // Exactly bbs.dat and the imported file; hidden names count, so a temporary left behind
        // would make it three.
        EXPECT_EQ(QDir(t.path(QStringLiteral("imp"))).entryList(QDir::Files | QDir::Hidden).size(), 2) << c.file;
    }
}

// A kill between the send record's write and its rename leaves the record
// under its temporary name. Whole (its check line holds), it says what the
// server accepted and is taken; cut short or changed, it never was the
// record and goes, and its archive waits to be sent.
TEST(SessionRecovery, ASendRecordLeftWholeBeforeItsRenameIsTaken)
{
    struct Case {
        const char *name;
        // Two negative values are special: -1 cuts the record just before its check line, and -2
        // empties it.
        qsizetype cutBy;     // bytes missing at the end of the record
        qsizetype flipAt;    // a byte changed at this offset (-1: none)
        bool earlierInPlace; // an earlier archive's record is in place already
        bool taken;
    };
    const Case cases[] = {
        {"whole", 0, -1, false, true},
        {"whole, beside an earlier record", 0, -1, true, true},
        {"without its last newline", 1, -1, false, false},
        {"cut in the check line", 20, -1, false, false},
        {"every entry but no check line", -1, -1, false, false},
        {"one byte changed", 0, 3, false, false},
        {"empty", -2, -1, false, false},
    };
    for (const Case &c : cases) {
        RecoveryStation t;
        const QString earlier = t.path(QStringLiteral("exp/early.out"));
        if (c.earlierInPlace) {
            t.write(QStringLiteral("exp/early.out"), Fwd2);
            t.write(QStringLiteral("early.zip"), "PK early");
            JournalSent(t.station, QStringLiteral("early.zip"), earlier, CarriedDigest(earlier));
        }
        // Keeps the record as it was before the new archive was entered, or nothing if there was
        // none, so that the state before the rename can be rebuilt.
        const QByteArray before =
            t.exists(QStringLiteral("send.journal")) ? t.read(QStringLiteral("send.journal")) : "";
        const QString carried = t.path(QStringLiteral("exp/gate.out"));
        t.write(QStringLiteral("exp/gate.out"), Fwd1);
        t.write(QStringLiteral("gate.zip"), "PK archive");
        JournalSent(t.station, QStringLiteral("gate.zip"), carried, CarriedDigest(carried));
        // What the kill left: the new record under its temporary name, the old one in place.
        QByteArray record = t.read(QStringLiteral("send.journal"));
        QFile::remove(t.path(QStringLiteral("send.journal")));
        if (!before.isEmpty())
            t.write(QStringLiteral("send.journal"), before);
        if (c.cutBy == -1)
            record = record.left(record.lastIndexOf("check "));
        else if (c.cutBy == -2)
            record.clear();
        else
            record.chop(c.cutBy);
        // Changes a single bit and leaves the length alone, so only the check line can reveal it.
        if (c.flipAt >= 0)
            record[c.flipAt] = char(record[c.flipAt] ^ 0x20);
        t.write(QStringLiteral(".zorvik-tmp.send.journal"), record);

        RecoverInterruptedSession(t.station, t.session);
        EXPECT_FALSE(t.exists(QStringLiteral(".zorvik-tmp.send.journal"))) << c.name;
        // Comparing two booleans for inequality demands opposites: the archive is gone when the
        // record was taken and still waits when it was not.
        EXPECT_NE(t.exists(QStringLiteral("gate.zip")), c.taken) << c.name << ": finished, not sent again";
        EXPECT_EQ(t.exists(QStringLiteral("backup/s/gate.zip")), c.taken) << c.name;
        EXPECT_NE(t.exists(QStringLiteral("exp/gate.out")), c.taken) << c.name;
        // The two memo lines exclude each other: a temporary record is either adopted or removed
        // as unfinished.
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("it is the send record now")).size(), c.taken ? 1 : 0) << c.name;
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("Recovery: removing the unfinished file")).size(), c.taken ? 0 : 1)
            << c.name;
        // The earlier record is finished either way.
        if (c.earlierInPlace) {
            EXPECT_TRUE(t.exists(QStringLiteral("backup/s/early.zip"))) << c.name;
        }
        EXPECT_FALSE(t.exists(QStringLiteral("send.journal"))) << c.name << ": all finished";
    }
}
