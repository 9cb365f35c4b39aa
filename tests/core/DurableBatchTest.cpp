/*
 * Checks that a group of files reaches its final names only at commit. Members are added and
 * written one after another, each into a temporary beside its target, and commit then gives them
 * their names and leaves the batch empty for further use. The tests follow this path to its end
 * and also break it off: by destroying the batch, by a folder that is missing, by a kill before
 * the sync and by a rename that cannot succeed. After each break they look at the folders to see
 * which names and contents are left.
 */
#include "core/DurableBatch.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "support/KillAtSyncPoint.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using zorvik::test::KilledAtSyncPoint;
using zorvik::test::TestStation;

namespace {

// Hidden files must be listed because the temporaries begin with a dot. Folders are left out, and
// sorting by name gives the fixed order the comparisons rely on.
QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Three members in two folders: one replaces a file that is there.
void WriteThree(DurableBatch &batch, const TestStation &t)
{
    // write() goes to the member added last, so each add() is followed by its content. The
    // contents are 5, 6 and 8 bytes long, which the byte count is checked against.
    batch.add(t.path(QStringLiteral("a/one")));
    batch.write("first");
    batch.add(t.path(QStringLiteral("a/two")));
    batch.write(QByteArray("second"));
    batch.add(t.path(QStringLiteral("b/old")));
    batch.write("replaced");
}

struct BatchStation : TestStation {
    // The folders must exist beforehand, since adding a member in a missing folder throws. The
    // file b/old gives the batch something to replace.
    BatchStation()
    {
        QDir().mkpath(path(QStringLiteral("a")));
        QDir().mkpath(path(QStringLiteral("b")));
        write(QStringLiteral("b/old"), "the old content");
    }
};

} // namespace

TEST(DurableBatch, NoMemberHasItsNameBeforeCommitAndEveryOneAfter)
{
    BatchStation t;
    DurableBatch batch;
    WriteThree(batch, t);
    // After finish() the members are still counted and still have their temporary names. The other
    // tests call commit() without it, so it is a step a caller may take early.
    batch.finish();
    EXPECT_EQ(batch.size(), 3);
    EXPECT_EQ(batch.bytes(), 5 + 6 + 8);
    // A temporary lies in its target's folder and is named ".zorvik-tmp." plus the target's name.
    EXPECT_EQ(Listing(t.path(QStringLiteral("a"))), (QStringList{".zorvik-tmp.one", ".zorvik-tmp.two"}));
    EXPECT_EQ(t.read(QStringLiteral("b/old")), QByteArray("the old content"));
    batch.commit();
    EXPECT_TRUE(batch.isEmpty());
    EXPECT_EQ(batch.bytes(), 0);
    EXPECT_EQ(Listing(t.path(QStringLiteral("a"))), (QStringList{"one", "two"}));
    EXPECT_EQ(t.read(QStringLiteral("a/one")), QByteArray("first"));
    EXPECT_EQ(t.read(QStringLiteral("a/two")), QByteArray("second"));
    EXPECT_EQ(t.read(QStringLiteral("b/old")), QByteArray("replaced"));
    EXPECT_EQ(Listing(t.path(QStringLiteral("b"))), QStringList{QStringLiteral("old")});

    // The batch goes on after a commit with new members.
    batch.add(t.path(QStringLiteral("b/new")));
    batch.write("later");
    batch.commit();
    EXPECT_EQ(t.read(QStringLiteral("b/new")), QByteArray("later"));
}

TEST(DurableBatch, ABatchGivenUpOrFailedLeavesNoTemporaryAndNamesTheFile)
{
    BatchStation t;
    {
        // The inner scope destroys the batch without a commit, and its destructor has to remove
        // the three temporaries.
        DurableBatch batch;
        WriteThree(batch, t);
    }
    EXPECT_TRUE(Listing(t.path(QStringLiteral("a"))).isEmpty());
    EXPECT_EQ(Listing(t.path(QStringLiteral("b"))), QStringList{QStringLiteral("old")});
    EXPECT_EQ(t.read(QStringLiteral("b/old")), QByteArray("the old content"));

    DurableBatch batch;
    batch.add(t.path(QStringLiteral("a/one")));
    try {
        // The error must come from add() itself, before anything is written, and must name the
        // file in the platform's own path style.
        batch.add(t.path(QStringLiteral("missing/two")));
        FAIL() << "a member in a missing folder was opened";
    } catch (const ZorvikError &error) {
        EXPECT_TRUE(error.text().contains(QDir::toNativeSeparators(t.path(QStringLiteral("missing/two")))))
            << error.text().toStdString();
    }
}

TEST(DurableBatch, IsFullAtEitherBound)
{
    BatchStation t;
    DurableBatch batch;
    // The check comes before each add, so the batch must not be full with 0 to FileBound - 1
    // members and must be full at exactly FileBound.
    for (qsizetype i = 0; i < DurableBatch::FileBound; ++i) {
        EXPECT_FALSE(batch.full()) << i;
        batch.add(t.path(QStringLiteral("a/f%1").arg(i)));
        batch.write("x");
    }
    EXPECT_TRUE(batch.full());
    batch.commit();
    EXPECT_EQ(Listing(t.path(QStringLiteral("a"))).size(), DurableBatch::FileBound);

    // The commit has reset both counts. With a single member only the bytes matter now: ByteBound
    // - 1 is not yet full, and one more byte makes it so.
    batch.add(t.path(QStringLiteral("b/big")));
    batch.write(QByteArray(DurableBatch::ByteBound - 1, 'x'));
    EXPECT_FALSE(batch.full());
    batch.write("y");
    EXPECT_TRUE(batch.full());
}

// A kill once every member is written and before the sync: no target has
// changed, only temporaries are left, and the next session knows them by name.
TEST(DurableBatch, AKillBeforeTheSyncLeavesEveryTargetAsItWas)
{
    BatchStation t;
    // This has to be an assertion: had the kill not come, the commit would have gone through and
    // the checks below would mean nothing.
    ASSERT_TRUE(KilledAtSyncPoint([&t] {
        DurableBatch batch;
        WriteThree(batch, t);
        batch.commit();
    }));
    for (const char *folder : {"a", "b"})
        for (const QString &name : Listing(t.path(QString::fromLatin1(folder))))
            EXPECT_TRUE(IsOwnTemporary(name) || name == QStringLiteral("old")) << folder << "/" << name.toStdString();
    EXPECT_EQ(t.read(QStringLiteral("b/old")), QByteArray("the old content"));
    EXPECT_FALSE(t.exists(QStringLiteral("a/one")));
    EXPECT_FALSE(t.exists(QStringLiteral("a/two")));
}

// A member another writer wrote joins as it is; the members a failed writer
// added go with their temporaries; after a rename that failed, the members
// before it are the ones that have their names.
TEST(DurableBatch, AdoptedDroppedAndPlacedMembers)
{
    BatchStation t;
    DurableBatch batch;
    batch.add(t.path(QStringLiteral("a/one")));
    batch.write("first");
    // Stands in for another writer's output, under the name the batch would use for the target
    // a/lib. Its 20 bytes are added to the count when it is adopted.
    t.write(QStringLiteral("a/.zorvik-tmp.lib"), "written by a library");
    batch.adopt(t.path(QStringLiteral("a/lib")), t.path(QStringLiteral("a/.zorvik-tmp.lib")));
    EXPECT_EQ(batch.bytes(), 5 + 20);
    // The size serves as a mark: dropAfter(kept) keeps the first 2 members and takes back every
    // later one, with its bytes and its temporary.
    const qsizetype kept = batch.size();
    batch.add(t.path(QStringLiteral("a/dropped")));
    batch.write("of a message that failed");
    batch.dropAfter(kept);
    EXPECT_EQ(batch.size(), 2);
    EXPECT_EQ(batch.bytes(), 5 + 20);
    EXPECT_EQ(Listing(t.path(QStringLiteral("a"))), (QStringList{".zorvik-tmp.lib", ".zorvik-tmp.one"}));

    QDir().mkpath(t.path(QStringLiteral("b/in-the-way"))); // a folder where a member's name goes
    batch.add(t.path(QStringLiteral("b/in-the-way")));
    batch.write("third");
    // A file cannot be renamed onto a folder, so the third member fails after the first two
    // already have their names.
    EXPECT_THROW(batch.commit(), ZorvikError);
    EXPECT_EQ(batch.placed(), 2);
    EXPECT_EQ(t.read(QStringLiteral("a/lib")), QByteArray("written by a library"));
    EXPECT_EQ(t.read(QStringLiteral("a/one")), QByteArray("first"));
    // Dropping all members removes only what is still temporary. The two placed files stay, and
    // the folder in the way does not show because Listing returns files alone.
    batch.dropAfter(0);
    EXPECT_EQ(Listing(t.path(QStringLiteral("a"))), (QStringList{"lib", "one"}));
    EXPECT_EQ(Listing(t.path(QStringLiteral("b"))), QStringList{QStringLiteral("old")});

    // Adopting a temporary that does not exist throws and must not leave a member behind.
    EXPECT_THROW(batch.adopt(t.path(QStringLiteral("a/none")), t.path(QStringLiteral("a/.zorvik-tmp.none"))),
                 ZorvikError);
    EXPECT_TRUE(batch.isEmpty());
}
