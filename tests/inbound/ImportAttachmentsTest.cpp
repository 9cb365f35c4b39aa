/*
 * Runs the import of received attachments on a scratch station and compares the files and log
 * lines it leaves. ProcessAttachments takes what lies in atm. With action 2, archives are unpacked
 * by way of workdir1 and workdir2, the BBS text is joined into the station's MAIL.IN, and that is
 * delivered as in/mail.in under a lock; actions 0 and 1 fill dest instead. Refused archives and
 * files that are no BBS text go to the session's backup folder. Some tests start midway, calling
 * RenameDuplicate, AssembleMailIn or DeliverMailIn on files they laid out themselves.
 */
#include "core/AppendJournal.h"
#include "inbound/ImportAttachments.h"
#include "inbound/MailInDelivery.h"
#include "platform/SafeName.h"
#include "platform/ZipArchive.h"
#include "support/KillAtSyncPoint.h"
#include "support/TestStation.h"
#include "support/ZipWrite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station with the folders the import works in, set up for one import action: 0 copies the
// attachments to dest, 1 unpacks archives there, 2 builds mail.in. A test that needs another wait,
// reserve or destination changes the station's fields before it calls the code under test.
struct ImportStation : TestStation {
    explicit ImportStation(int action = 2)
    {
        for (const char *dir : {"atm", "workdir1", "workdir2", "mes", "in", "dest", "backup/s"})
            QDir().mkpath(path(QString::fromLatin1(dir)));
        Station &s = station;
        s.ImportAction = ChoiceAtPosition<ImportActionChoice>(action);
        s.ImportDir = path(QStringLiteral("dest"));
        s.MailInDir = path(QStringLiteral("in"));
        s.BackupDays = 1;
        session.BackupDir = path(QStringLiteral("backup/s"));
        s.MailInWaitSeconds = 1;
    }
    void zip(const QString &name, const QList<QPair<QByteArray, QByteArray>> &entries)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, which then runs on
        // without the archive.
        ASSERT_TRUE(WriteZip(path(QStringLiteral("atm/") + name), entries));
    }
    QStringList files(const char *dir) const
    {
        // Hidden files are included, so a test that expects an empty folder also notices a
        // leftover whose name starts with a dot.
        return QDir(path(QString::fromLatin1(dir))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // This is the file delivered to the BBS. The station's own MAIL.IN, in which the text is
    // collected first, lies one folder up, and the tests read it separately to tell "collected"
    // from "delivered".
    QByteArray mailIn() const { return read(QStringLiteral("in/mail.in")); }
};

const QByteArray Fwd1 = "SB ALL @ WW < A $1\r\nOne\r\nbody\r\n/EX\r\n";
const QByteArray Fwd2 = "SB ALL @ WW < B $2\r\nTwo\r\nbody\r\n/EX\r\n";

} // namespace

TEST(RenameDuplicate, NumbersTheShortNameAndKeepsThreeExtensionCharacters)
{
    ImportStation t;
    // The name is cut to eight characters before the number and the extension to three:
    // LONGFILENAME.TEXT gives LONGFILE, 01 and TEX. A name without a dot takes its own first three
    // letters as extension, so README ends in REA.
    const std::pair<const char *, const char *> cases[] = {
        {"FBBEXP.TXT", "FBBEXP01.TXT"}, {"LONGFILENAME.TEXT", "LONGFILE01.TEX"}, {"README", "README01.REA"}};
    for (const auto &[name, renamed] : cases) {
        t.write(QStringLiteral("workdir1/") + QString::fromLatin1(name), "x");
        EXPECT_EQ(RenameDuplicate(t.station, QString::fromLatin1(name)).toStdString(), renamed);
        EXPECT_TRUE(t.exists(QStringLiteral("workdir2/") + QString::fromLatin1(renamed)));
        EXPECT_FALSE(t.exists(QStringLiteral("workdir1/") + QString::fromLatin1(name)));
    }
    // FBBEXP01.TXT still lies in workdir2 from the loop above, so the same name now gets the next
    // free number. This step depends on running after the loop.
    t.write(QStringLiteral("workdir1/FBBEXP.TXT"), "y");
    EXPECT_EQ(RenameDuplicate(t.station, QStringLiteral("FBBEXP.TXT")), QStringLiteral("FBBEXP02.TXT"));
}

TEST(ImportMailIn, ArchivesBecomeOneMailInInListingOrder)
{
    ImportStation t;
    t.zip(QStringLiteral("a.zip"), {{"FBBEXP.TXT", Fwd1}});
    // 'B' sorts before 'a', so this archive is unpacked first and its FBBEXP.TXT keeps the name.
    // In workdir2 '.' sorts before '0', which puts FBBEXP.TXT (Fwd2) ahead of FBBEXP01.TXT (Fwd1)
    // and both ahead of plain.out. The file notes.txt has no "/EX" line and is left out.
    t.zip(QStringLiteral("B.ZIP"), {{"FBBEXP.TXT", Fwd2}, {"notes.txt", "just text\nno marker\n"}});
    // There is no line end after "/EX" here. The expected MAIL.IN has one added, without which
    // text appended later would run on in the same line.
    t.write(QStringLiteral("atm/plain.out"), "SP X < Y\r\nloose\r\n/EX");
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_EQ(t.mailIn(), Fwd2 + Fwd1 + "SP X < Y\r\nloose\r\n/EX\r\n")
        << "B.ZIP lists before a.zip; its FBBEXP.TXT came first, a.zip's became FBBEXP01.TXT";
    for (const char *dir : {"atm", "workdir1", "workdir2"})
        EXPECT_TRUE(t.files(dir).isEmpty()) << dir;
    // After a delivery the station's MAIL.IN and the lock are both gone; a copy of the delivered
    // text stays in the backup folder.
    EXPECT_FALSE(t.exists(QStringLiteral("MAIL.IN")));
    EXPECT_FALSE(t.exists(QStringLiteral("in/mail.lck")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/nonFBB/notes.txt")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/atm/B.ZIP")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/mail.in")));
    EXPECT_TRUE(
        t.view.memo.contains(QStringLiteral("Found non-FBB file: ") + t.path(QStringLiteral("workdir2/notes.txt"))));
}

TEST(ImportMailIn, NothingReceivedGivesNoMailIn)
{
    ImportStation t;
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Deleting MAIL.IN file (FileSize=0)")));
    EXPECT_FALSE(t.exists(QStringLiteral("in/mail.in")));
    EXPECT_FALSE(t.exists(QStringLiteral("MAIL.IN")));
}

TEST(ImportMailIn, BadArchivesAreSetAsideAndTheOthersStillImport)
{
    ImportStation t;
    t.zip(QStringLiteral("1-empty.zip"), {});
    t.write(QStringLiteral("atm/2-truncated.zip"), "PK\x03\x04 broken");
    // Only the last part of each name counts: escape.txt and win.txt, which sort in that order and
    // so give Fwd1 before Fwd2. The entry "dir/sub/" is a folder and adds no file.
    t.zip(QStringLiteral("3-evil.zip"), {{"../../escape.txt", Fwd1}, {"..\\..\\win.txt", Fwd2}, {"dir/sub/", ""}});
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_EQ(t.view.memo.count(QStringLiteral("Error - no files in Zip file")), 2);
    EXPECT_EQ(t.session.SessionStatus, ExitFailed) << "the sysop must look at what was set aside";
    EXPECT_TRUE(t.session.SessionFailureText.contains(QStringLiteral("set aside in bad")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/bad/1-empty.zip")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/bad/2-truncated.zip")));
    EXPECT_EQ(t.mailIn(), Fwd1 + Fwd2) << "folder parts are dropped for / and \\ alike";
    // Taken literally from workdir1, "../../escape.txt" would land one level above the station
    // folder. The next check looks one level higher still.
    EXPECT_FALSE(QFile::exists(t.path(QStringLiteral("../escape.txt"))));
    EXPECT_FALSE(QFile::exists(QDir(t.station.AppDir).absoluteFilePath(QStringLiteral("../../escape.txt"))));
    EXPECT_TRUE(t.files("atm").isEmpty());
}

// A name from another station's archive that no disk takes (longer than a
// file name may be) neither fails the session nor holds up the archives
// behind it: it is written under its portable name.
TEST(ImportNames, AnEntryNamedAsNoDiskTakesItIsUnpackedUnderItsPortableName)
{
    // The name has 304 bytes, while common file systems allow 255 for one name.
    const QByteArray longName = QByteArray(300, 'a') + ".txt";
    for (const int action : {1, 2}) {
        ImportStation t(action);
        t.zip(QStringLiteral("1-long.zip"), {{longName, Fwd1}, {"short.txt", Fwd2}});
        t.zip(QStringLiteral("2-next.zip"), {{"next.txt", Fwd1}});
        ProcessAttachments(t.station, t.station, t.session);
        EXPECT_EQ(t.session.SessionStatus, ExitDone) << action << ": " << t.session.SessionFailureText.toStdString();
        EXPECT_TRUE(t.files("atm").isEmpty()) << action;
        // MAIL.IN does not show under which name a text was unpacked, so with action 2 the texts
        // are only counted. The total size proves that nothing else slipped in. With action 1 the
        // cut name itself can be looked up in dest.
        if (action == 2) {
            const QByteArray mailIn = t.mailIn();
            EXPECT_EQ(mailIn.count(Fwd1), 2) << mailIn.constData();
            EXPECT_EQ(mailIn.count(Fwd2), 1) << mailIn.constData();
            EXPECT_EQ(mailIn.size(), 2 * Fwd1.size() + Fwd2.size());
            continue;
        }
        const QStringList unpacked = t.files("dest");
        ASSERT_EQ(unpacked.size(), 3) << unpacked.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(unpacked.contains(QStringLiteral("short.txt")));
        EXPECT_TRUE(unpacked.contains(QStringLiteral("next.txt")));
        const QString cut = SafeFileName(QString::fromLatin1(longName));
        EXPECT_TRUE(unpacked.contains(cut)) << cut.toStdString();
        EXPECT_EQ(t.read(QStringLiteral("dest/") + cut), Fwd1);
    }
}

TEST(ImportMailIn, AZipBombIsRefused)
{
    ImportStation t;
    // Deflate can pack a run of one byte about a thousand to one, so a small archive can stand for
    // these 20 MiB. The refusal must leave nothing in workdir1.
    t.zip(QStringLiteral("bomb.zip"), {{"big.txt", QByteArray(20 * 1024 * 1024, 'A')}});
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("ERROR: Zip file bomb.zip refused")).size(), 1);
    EXPECT_TRUE(t.files("workdir1").isEmpty());
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/bad/bomb.zip")));
}

TEST(ImportMailIn, AWaitingMailInIsNeverReplaced)
{
    ImportStation t;
    t.write(QStringLiteral("in/mail.in"), "the BBS's own\r\n");
    t.zip(QStringLiteral("a.zip"), {{"f.txt", Fwd1}});
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_EQ(t.mailIn(), QByteArray("the BBS's own\r\n"));
    // Delivery gives up but still releases its lock, and the text stays in the station's MAIL.IN.
    // The second run appends to that file, which is why Fwd1 comes before Fwd2 at the end.
    EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), Fwd1) << "kept for the next session";
    EXPECT_TRUE(t.view.memo.last().startsWith(QStringLiteral("WARNING: ")));
    EXPECT_FALSE(t.exists(QStringLiteral("in/mail.lck")));

    // The next session takes the kept file along.
    QFile::remove(t.path(QStringLiteral("in/mail.in")));
    t.zip(QStringLiteral("b.zip"), {{"g.txt", Fwd2}});
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_EQ(t.mailIn(), Fwd1 + Fwd2);
}

TEST(MailInDelivery, WaitsForTheBbsLockAndLeavesNoTemporaryFile)
{
    ImportStation t;
    t.station.MailInWaitSeconds = 5;
    t.write(QStringLiteral("MAIL.IN"), Fwd1);
    t.write(QStringLiteral("in/mail.lck"), "");
    // The BBS releases its lock a moment later.
    QTimer::singleShot(700, [&t] { QFile::remove(t.path(QStringLiteral("in/mail.lck"))); });
    // The timer can only fire while this thread handles events, so the wait for the lock has to
    // let them run; a plain sleep would use up the 5 seconds with the lock still there. At 700 ms
    // the release falls well inside that time.
    EXPECT_TRUE(DeliverMailIn(t.station, t.station, t.station, t.path(QStringLiteral("MAIL.IN"))));
    EXPECT_EQ(t.mailIn(), Fwd1);
    EXPECT_EQ(t.files("in"), QStringList{QStringLiteral("mail.in")});
}

TEST(ImportMove, ActionZeroCopiesEverythingAndReports)
{
    ImportStation t(0);
    t.zip(QStringLiteral("a.zip"), {{"f.txt", Fwd1}});
    t.write(QStringLiteral("atm/note.txt"), "plain text");
    t.write(QStringLiteral("atm/temp.mme"), "scratch");
    ProcessAttachments(t.station, t.station, t.session);
    // The archive arrives unopened. The file temp.mme is not copied, yet it is gone from atm as
    // well.
    EXPECT_EQ(t.files("dest"), (QStringList{"a.zip", "note.txt"}));
    EXPECT_TRUE(t.files("atm").isEmpty());
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Generating Report")));
    EXPECT_TRUE(t.exists(QStringLiteral("MAIL.IN")));
}

TEST(ImportUnzip, ActionOneUnpacksArchivesAndLeavesOtherFiles)
{
    ImportStation t(1);
    t.zip(QStringLiteral("DATA.ZIP"), {{"dir/f.txt", Fwd1}});
    t.zip(QStringLiteral("more.Zip"), {{"g.txt", Fwd2}});
    t.write(QStringLiteral("atm/note.txt"), "plain text");
    ProcessAttachments(t.station, t.station, t.session);
    // The extension counts in either case, as in .ZIP and .Zip, and the folder in "dir/f.txt" is
    // dropped. With this action only archives leave atm.
    EXPECT_EQ(t.files("dest"), (QStringList{"f.txt", "g.txt"}));
    EXPECT_EQ(t.files("atm"), QStringList{QStringLiteral("note.txt")});
    EXPECT_FALSE(t.view.memo.contains(QStringLiteral("Generating Report")));
}

TEST(ImportDestination, AnUnusableDirectoryIsReported)
{
    struct Case {
        int action;
        const char *importDir;
        bool error;
    };
    // Actions 0 and 1 write to the import folder and must report an empty setting, leaving the
    // attachment in atm. Action 2 does not need the folder: the note is handled as usual and
    // leaves atm. One flag therefore serves both checks.
    const Case cases[] = {{0, "", true}, {1, "", true}, {2, "", false}};
    for (const Case &c : cases) {
        ImportStation t(c.action);
        t.station.ImportDir = QString::fromLatin1(c.importDir);
        t.write(QStringLiteral("atm/note.txt"), "x");
        ProcessAttachments(t.station, t.station, t.session);
        EXPECT_EQ(t.view.memo.contains(QStringLiteral("ERROR: DESTINATION DIR NOT ACCESSIBLE!")), c.error) << c.action;
        EXPECT_EQ(t.exists(QStringLiteral("atm/note.txt")), c.error) << c.action;
    }
}

TEST(ImportMailIn, AnExportFileWithLfLineEndsIsImported)
{
    ImportStation t;
    const QByteArray lfOnly = "SB ALL @ WW < A $9\nTitle\nbody\n/EX\n";
    t.zip(QStringLiteral("lf.zip"), {{"unix.txt", lfOnly}});
    ProcessAttachments(t.station, t.station, t.session);
    // The BBS takes LF as it takes CR LF; only the file's last line gains a CR LF.
    EXPECT_EQ(t.mailIn(), lfOnly + "\r\n");
    EXPECT_FALSE(QFile::exists(t.session.BackupDir + QStringLiteral("/nonFBB/unix.txt")));
}

TEST(ImportMailIn, AnArchiveInsideAnArchiveGoesToBadAndNothingOfItIntoMailIn)
{
    ImportStation t;
    // A stored inner archive holds the BBS text verbatim, "/EX" line and all.
    const QString loose = t.path(QStringLiteral("fwd.zip"));
    t.write(QStringLiteral("fwd.zip"), Fwd1);
    const QString inner = t.path(QStringLiteral("inner.zip"));
    ASSERT_EQ(AddFileToZip(inner, loose, QStringLiteral("fwd.zip")).added, 1);
    const QByteArray innerBytes = t.read(QStringLiteral("inner.zip"));
    ASSERT_TRUE(innerBytes.contains("\r\n/EX\r\n")) << "the inner archive is stored";
    // The first archive hides the inner one behind a .dat name, so only its content gives it away;
    // the second has the name .zip but no archive content. Either sign is enough. The whole outer
    // archive is refused, so the Fwd2 in other.txt must not appear and MAIL.IN holds it once, from
    // 3-good.zip.
    t.zip(QStringLiteral("1-disguised.zip"), {{"inner.dat", innerBytes}, {"other.txt", Fwd2}});
    t.zip(QStringLiteral("2-named.zip"), {{"inner.zip", "not even an archive"}});
    t.zip(QStringLiteral("3-good.zip"), {{"good.txt", Fwd2}});
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_EQ(t.mailIn(), Fwd2) << "only the plain archive's text";
    for (const char *name : {"1-disguised.zip", "2-named.zip"}) {
        EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/bad/") + QLatin1String(name))) << name;
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("ERROR: Zip file %1 refused").arg(QLatin1String(name))).size(), 1)
            << name;
    }
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("is an archive inside the archive")).size(), 2);
    EXPECT_TRUE(t.files("atm").isEmpty());
    EXPECT_TRUE(t.files("workdir1").isEmpty());
}

TEST(ImportMailIn, OnlyBbsTextGoesIntoMailIn)
{
    ImportStation t;
    // The length 22 is given because the text contains a NUL, at which a plain C string would end.
    // Both this entry and loose.bin have a proper "/EX" line, so that line alone does not make a
    // file BBS text.
    t.zip(QStringLiteral("1.zip"),
          {{"binary.out", QByteArray("SB ALL < A\r\nx\0y\r\n/EX\r\n", 22)}, {"good.out", Fwd1}});
    // The literal is split because 'E' is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    t.write(QStringLiteral("atm/loose.bin"), "\x7f"
                                             "ELF junk\r\n/EX\r\n");
    ProcessAttachments(t.station, t.station, t.session);
    EXPECT_EQ(t.mailIn(), Fwd1);
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/nonFBB/binary.out")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/nonFBB/loose.bin")));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Not BBS text, kept out of MAIL.IN")).size(), 2);
}

TEST(ImportMailIn, AnEntryWithABadChecksumLeavesNoPartialFile)
{
    ImportStation t;
    t.zip(QStringLiteral("1-crc.zip"), {{"bad.out", Fwd1}});
    QByteArray bytes = t.read(QStringLiteral("atm/1-crc.zip"));
    // The checksum in the local and in the central header both claim other bytes.
    bytes[14] = char(bytes[14] ^ 0x55);
    // In the zip format the CRC-32 sits 14 bytes into the local header, which starts at byte 0
    // here, and 16 bytes into the central one, found by its signature. XOR with a value other than
    // zero is sure to change the byte.
    const qsizetype central = bytes.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    bytes[central + 16] = char(bytes[central + 16] ^ 0x55);
    t.write(QStringLiteral("atm/1-crc.zip"), bytes);
    t.zip(QStringLiteral("2-good.zip"), {{"good.out", Fwd2}});
    ProcessAttachments(t.station, t.station, t.session);
    // Unlike a refused archive, this one only loses the damaged entry. The session goes on, and
    // the next archive is imported.
    EXPECT_EQ(t.mailIn(), Fwd2);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Skipping entry of 1-crc.zip: bad.out")).size(), 1)
        << t.view.memo.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(t.files("workdir1").isEmpty());
    EXPECT_TRUE(t.files("workdir2").isEmpty());
}

// A kill once MAIL.IN holds every export file of workdir2 and before it is
// synced: each one is still in workdir2, and the next session's recovery
// cuts MAIL.IN back, so the files go into it once.
TEST(ImportMailIn, AKillBeforeTheSyncOfMailInKeepsEverySource)
{
    ImportStation t;
    const QByteArray kept = "SB ALL @ WW < K $0\r\nKept\r\nbody\r\n/EX\r\n";
    t.write(QStringLiteral("MAIL.IN"), kept); // an earlier session's, still to be delivered
    t.write(QStringLiteral("workdir2/a.txt"), Fwd1);
    t.write(QStringLiteral("workdir2/b.txt"), Fwd2);
    // The assertion makes sure that the kill really came; without it the checks below could pass
    // on a run that never reached the sync.
    ASSERT_TRUE(KilledAtSyncPoint([&t] { AssembleMailIn(t.station, t.station, t.session); }));
    EXPECT_EQ(t.files("workdir2"), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(t.read(QStringLiteral("workdir2/a.txt")), Fwd1);
    EXPECT_EQ(t.read(QStringLiteral("workdir2/b.txt")), Fwd2);

    // Recovery cuts MAIL.IN back to the length before the interrupted append, leaving only the
    // kept text. Assembling again then adds a.txt and b.txt once; without the cut their text could
    // be in the file twice.
    EXPECT_TRUE(FinishAppend(t.station, MailInJournal(t.station)));
    EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), kept);
    AssembleMailIn(t.station, t.station, t.session);
    EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), kept + Fwd1 + Fwd2);
    EXPECT_TRUE(t.files("workdir2").isEmpty());
}

// Unpacking into a disk that cannot keep the reserve: a local failure, the
// archive stays in atm for the next session, nothing half unpacked.
TEST(ImportMailIn, AnArchiveIsNotUnpackedPastTheReserve)
{
    ImportStation t;
    // The test relies on its disk having less free space than this reserve.
    t.station.ReserveMB = MaxMessageMBMax;
    t.zip(QStringLiteral("a.zip"), {{"a.txt", Fwd1}});
    try {
        ProcessAttachments(t.station, t.station, t.session);
        // ADD_FAILURE does not leave the test as FAIL would, so the checks on atm and workdir1
        // below still run.
        ADD_FAILURE() << "unpacked past the reserve";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Local);
        EXPECT_TRUE(failure.text().contains(QStringLiteral("free-space reserve"))) << failure.text().toStdString();
    }
    EXPECT_EQ(t.files("atm"), QStringList{QStringLiteral("a.zip")});
    EXPECT_TRUE(t.files("workdir1").isEmpty());
}

// The BBS's MAIL.IN folder keeps its reserve too: nothing reaches it, its
// lock is gone again and the station's MAIL.IN stays for the next session.
TEST(MailInDelivery, ADeliveryThatWouldCrossTheReserveLeavesEverythingInPlace)
{
    ImportStation t;
    t.station.ReserveMB = MaxMessageMBMax;
    t.write(QStringLiteral("MAIL.IN"), Fwd1);
    EXPECT_THROW(DeliverMailIn(t.station, t.station, t.station, t.path(QStringLiteral("MAIL.IN"))), Failure);
    // Neither the lock nor a temporary may remain when the delivery throws; hidden files would
    // show here too.
    EXPECT_TRUE(t.files("in").isEmpty()) << t.files("in").join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), Fwd1);
}

namespace {

// BBS text of exactly this many bytes: one message, CR LF lines, "/EX" last.
QByteArray BbsTextOfSize(qsizetype size)
{
    QByteArray text = "SB ALL @ WW < C $3\r\nBig\r\n";
    while (size - text.size() - 5 >= 16)
        text += "0123456789AB\r\n";
    // The remainder less the CR LF becomes 'y's. For 1 MiB exactly 2 bytes remain, which gives an
    // empty line; for 17 MiB 10 remain, which gives eight 'y's.
    text += QByteArray(size - text.size() - 5 - 2, 'y') + "\r\n";
    return text + "/EX\r\n";
}

} // namespace

// A source is read whole once when it fits the reading buffer, else judged
// and copied in pieces: either way MAIL.IN gets the same bytes, in name
// order, and a large file that is no BBS text stays out.
TEST(ImportMailIn, LargeSourcesGoInWholeAndLargeNonBbsFilesStayOut)
{
    ImportStation t;
    const QByteArray oneMiB = BbsTextOfSize(1024 * 1024);
    const QByteArray large = BbsTextOfSize(17 * 1024 * 1024);
    ASSERT_EQ(oneMiB.size(), 1024 * 1024);
    ASSERT_TRUE(large.endsWith("\r\n/EX\r\n"));
    t.write(QStringLiteral("workdir2/a.txt"), Fwd1);
    t.write(QStringLiteral("workdir2/b.txt"), oneMiB);
    t.write(QStringLiteral("workdir2/c.txt"), large);
    // The NUL is the very last byte, so the file looks like BBS text until its end. It must be
    // judged in full before any of it goes into MAIL.IN, since a copy made while reading would
    // already have added 17 MiB.
    t.write(QStringLiteral("workdir2/d.txt"), large + QByteArray(1, '\0'));
    t.write(QStringLiteral("workdir2/e.txt"), Fwd2);
    AssembleMailIn(t.station, t.station, t.session);
    const QByteArray mailIn = t.read(QStringLiteral("MAIL.IN"));
    EXPECT_EQ(mailIn.size(), Fwd1.size() + oneMiB.size() + large.size() + Fwd2.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing some 18 MiB of text, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(mailIn == Fwd1 + oneMiB + large + Fwd2);
    EXPECT_TRUE(t.files("workdir2").isEmpty());
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/nonFBB/d.txt")));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Adding to MAIL.IN : ")).size(), 4);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Not BBS text, kept out of MAIL.IN: ")).size(), 1);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Checking for Exportfile: ")).size(), 5);
}

// Many sources are removed by several removers at once: every one goes, and
// the log names each in order.
TEST(ImportMailIn, ManySourcesAreAllRemovedAndEachIsLoggedInOrder)
{
    ImportStation t;
    QByteArray expected;
    QStringList deleting;
    for (int i = 0; i < 300; ++i) {
        // Padding to three digits makes name order the same as number order; without it f10.txt
        // would sort before f2.txt and the expected text would be in the wrong order.
        const QString name = QStringLiteral("workdir2/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray text = "SB ALL @ WW < A $" + QByteArray::number(i) + "\r\nT\r\nbody\r\n/EX\r\n";
        t.write(name, text);
        expected += text;
        deleting.append(QStringLiteral("Deleting file: ") + t.path(name));
    }
    AssembleMailIn(t.station, t.station, t.session);
    EXPECT_TRUE(t.read(QStringLiteral("MAIL.IN")) == expected);
    EXPECT_TRUE(t.files("workdir2").isEmpty());
    // The filter keeps the log's order, so this compares both the number of lines and their
    // sequence, however the removals themselves overlapped.
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Deleting file: ")), deleting);
}
