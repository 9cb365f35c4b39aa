/*
 * Checks replacing one file as a whole and appending to a file so that it either happens
 * completely or leaves no trace. A DurableFile is opened, written and committed, and the target
 * keeps its old content until the commit. AppendAndConsume adds bytes to a file and then removes
 * their sources, with a journal that lets FinishAppend settle an append a kill cut short. The
 * cases compare the mailbox, the sources and the journal after success, failure and both kinds of
 * kill.
 */
#include "core/AppendJournal.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// Returns the nine permission bits, or -1 when the file cannot be examined, a value no real mode
// can have.
int ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(DurableFile, TheTargetChangesOnlyAtCommit)
{
    TestStation t;
    t.write(QStringLiteral("a.zip"), "old");
    {
        DurableFile out(t.path(QStringLiteral("a.zip")));
        out.open();
        out.write("new bytes");
        // The flush moves the bytes out of QFile's buffer into the temporary, so the next check
        // shows that even written data does not reach the target.
        out.file().flush();
        EXPECT_EQ(t.read(QStringLiteral("a.zip")), QByteArray("old"));
        EXPECT_TRUE(IsOwnTemporary(out.temporaryPath()));
        EXPECT_EQ(QFileInfo(out.temporaryPath()).path(), t.station.AppDir) << "same directory, so the rename is atomic";
        out.commit();
    }
    EXPECT_EQ(t.read(QStringLiteral("a.zip")), QByteArray("new bytes"));
    {
        DurableFile abandoned(t.path(QStringLiteral("a.zip")));
        abandoned.open();
        abandoned.write("half");
    } // a failure before commit: the temporary goes, the file stays
    EXPECT_EQ(t.read(QStringLiteral("a.zip")), QByteArray("new bytes"));
    EXPECT_EQ(Listing(t.station.AppDir).filter(QStringLiteral(".zorvik-tmp.")), QStringList());
}

TEST(DurableFile, FailuresAreLocalAndNameTheFile)
{
    TestStation t;
    const QString target = t.path(QStringLiteral("missing/x.txt"));
    // The constructor takes any path without complaint. A missing folder shows only when open() is
    // called.
    DurableFile out(target);
    try {
        out.open();
        FAIL() << "a file in a missing folder opened";
    } catch (const ZorvikError &error) {
        EXPECT_EQ(error.kind(), FailureKind::Local);
        EXPECT_TRUE(error.text().contains(target)) << error.text().toStdString();
    }
    // The source is missing, so the copy must fail without leaving an empty target.
    EXPECT_THROW(CopyDurably(t.path(QStringLiteral("nothing")), t.path(QStringLiteral("copy"))), ZorvikError);
    EXPECT_FALSE(t.exists(QStringLiteral("copy")));
}

TEST(DurableFile, ModesFollowTheUmaskAndTheBbsFiles)
{
    TestStation t;
    // The umask belongs to the whole process, so it is put back as soon as the file is committed.
    // With 077 group and others lose their bits: 0666 becomes 0600.
    const mode_t previous = ::umask(077);
    DurableFile out(t.path(QStringLiteral("mes00001.txt")));
    out.open();
    out.commit();
    ::umask(previous);
    EXPECT_EQ(ModeOf(t.path(QStringLiteral("mes00001.txt"))), 0600);

    QDir().mkpath(t.path(QStringLiteral("bbs")));
    // An empty folder has no file to take a mode from, which is answered with -1.
    EXPECT_EQ(ModeOfFilesIn(t.path(QStringLiteral("bbs"))), -1);
    t.write(QStringLiteral("bbs/mail.lck"), "");
    t.write(QStringLiteral("bbs/fbb.conf"), "x");
    ::chmod(QFile::encodeName(t.path(QStringLiteral("bbs/mail.lck"))).constData(), 0600);
    ::chmod(QFile::encodeName(t.path(QStringLiteral("bbs/fbb.conf"))).constData(), 0664);
    // The names in the list are passed over. The lock file with 0600 therefore does not count, and
    // the answer 0664 comes from fbb.conf.
    EXPECT_EQ(ModeOfFilesIn(t.path(QStringLiteral("bbs")), {QStringLiteral("mail.lck")}), 0664);
}

TEST(AppendAndConsume, AllOrNothingAcrossAFailureAndAKill)
{
    // One row describes either a live run or the journal a killed session left, together with the
    // state expected afterwards.
    struct Case {
        const char *name;
        bool fails;            // the append itself fails (a full disk)
        QByteArray leftRecord; // a killed session's record instead of a run ("" = run)
        QByteArray mailIn;     // MAIL.IN afterwards
        bool sourcesLeft;
    };
    const Case cases[] = {
        {"completed", false, "", "OLD\r\nNEW\r\n", false},
        {"full disk", true, "", "OLD\r\n", true},
        {"killed while appending", false, "appending", "OLD\r\n", true},
        {"killed after appending", false, "appended", "OLD\r\nNEW\r\n", false},
    };
    for (const Case &c : cases) {
        TestStation t;
        t.write(QStringLiteral("MAIL.IN"), "OLD\r\n");
        t.write(QStringLiteral("workdir2/a.out"), "NEW\r\n");
        const QString mailIn = t.path(QStringLiteral("MAIL.IN"));
        const QString source = t.path(QStringLiteral("workdir2/a.out"));
        const QString journal = t.path(QStringLiteral("mailin.journal"));
        // The bytes are written before the error is thrown, so the failing case has something to
        // undo: MAIL.IN must go back to "OLD\r\n".
        const auto fill = [&](QFile &out) {
            out.write("NEW\r\n");
            if (c.fails)
                throw ZorvikError(QStringLiteral("Cannot write MAIL.IN: No space left on device"));
        };
        if (c.leftRecord.isEmpty()) {
            if (c.fails)
                EXPECT_THROW(AppendAndConsume(t.station, mailIn, journal, fill, {source}), ZorvikError) << c.name;
            else
                AppendAndConsume(t.station, mailIn, journal, fill, {source});
        } else {
            // What a kill leaves: the record, and the bytes appended so far.
            t.write(QStringLiteral("mailin.journal"),
                    c.leftRecord + "\n" + mailIn.toUtf8() + "\n5\n" + source.toUtf8() + "\n");
            // The record holds the state, the target, the number 5 and the source. 5 is the length
            // of "OLD\r\n", the mailbox before the append, which now has 10 bytes. In the state
            // "appending" the file is cut back to those 5 bytes and the source stays; in the state
            // "appended" all 10 stay and the source is removed.
            t.write(QStringLiteral("MAIL.IN"), "OLD\r\nNEW\r\n");
            EXPECT_TRUE(FinishAppend(t.station, journal)) << c.name;
            EXPECT_EQ(t.view.memo.filter(QStringLiteral("Recovery: ")).size(), 1) << c.name;
        }
        EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), c.mailIn) << c.name;
        // The source may go only once its bytes are in MAIL.IN for good, otherwise the mail would
        // be lost.
        EXPECT_EQ(t.exists(QStringLiteral("workdir2/a.out")), c.sourcesLeft) << c.name;
        EXPECT_FALSE(t.exists(QStringLiteral("mailin.journal"))) << c.name;
        // With the journal gone there is nothing left to settle, so a further call returns false
        // and may be made at any time.
        EXPECT_FALSE(FinishAppend(t.station, journal)) << c.name;
    }
}
