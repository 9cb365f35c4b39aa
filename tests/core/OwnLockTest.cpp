/*
 * Checks the lock file a ZORVIK process writes: the content of its one line, the rule by which a
 * lock counts as left by a dead process, and that a kill during writing leaves no half-made lock.
 * The tests write a lock with WriteOwnLock, or lay down bytes altered from OwnLockLine, and then
 * ask ReadLockOwner, OwnAndDead and RemoveOwnDeadLock about the file on disk. The kill test forks
 * writers that share one lock path with the parent.
 */
#include "core/DurableFile.h"
#include "core/OwnLock.h"
#include "support/EndedProcess.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// This process's lock line with one field changed.
QByteArray LockLineWith(const QByteArray &key, const QByteArray &value)
{
    // Trimming drops the CR LF, which the join puts back. A key that is not in the line changes
    // nothing, so a misspelt one would hand back this process's plain line.
    QList<QByteArray> words = OwnLockLine().trimmed().split(' ');
    for (QByteArray &word : words)
        if (word.startsWith(key + "="))
            word = key + "=" + value;
    return words.join(' ') + "\r\n";
}

} // namespace

TEST(OwnLock, TheLineNamesProgramPidHostAndBoot)
{
    TestStation t;
    ASSERT_TRUE(WriteOwnLock(t.path(QStringLiteral("a.lck")), true));
    const QByteArray line = t.read(QStringLiteral("a.lck"));
    EXPECT_TRUE(line.startsWith("ZORVIK pid=" + QByteArray::number(qint64(getpid())) + " host=")) << line.constData();
    EXPECT_TRUE(line.endsWith("\r\n"));
    EXPECT_EQ(line.count('\n'), 1);
    LockOwner owner;
    ASSERT_TRUE(ReadLockOwner(t.path(QStringLiteral("a.lck")), &owner));
    EXPECT_EQ(owner.pid, qint64(getpid()));
    EXPECT_FALSE(owner.boot.isEmpty());
    // Exclusive creation refuses a lock that is there.
    EXPECT_FALSE(WriteOwnLock(t.path(QStringLiteral("a.lck")), true));
    EXPECT_EQ(errno, EEXIST);
}

TEST(OwnLock, OnlyALockOfADeadZorvikOfThisHostAndBootIsOwnAndDead)
{
    const QByteArray dead = QByteArray::number(zorvik::test::EndedProcessId());
    struct Case {
        const char *what;
        QByteArray content;
        bool ownAndDead;
    };
    // The host and boot rows put text in front of the real value, so host=abc becomes
    // host=elsewhereabc. They differ from the "dead process" row in that one field alone, which
    // shows that the field by itself protects the lock.
    const Case cases[] = {
        {"empty (the BBS's)", "", false},
        {"foreign text", "locked by fbb\r\n", false},
        {"running process (this one)", OwnLockLine(), false},
        {"dead process", LockLineWith("pid", dead), true},
        {"dead process, other host", LockLineWith("pid", dead).replace(" host=", " host=elsewhere"), false},
        {"dead process, other boot", LockLineWith("pid", dead).replace(" boot=", " boot=x"), false},
        {"no pid", LockLineWith("pid", "none"), false},
    };
    for (const Case &c : cases) {
        TestStation t;
        t.write(QStringLiteral("x.lck"), c.content);
        EXPECT_EQ(OwnAndDead(t.path(QStringLiteral("x.lck"))), c.ownAndDead) << c.what;
        EXPECT_EQ(RemoveOwnDeadLock(t.station, t.path(QStringLiteral("x.lck"))), c.ownAndDead) << c.what;
        EXPECT_EQ(t.exists(QStringLiteral("x.lck")), !c.ownAndDead) << c.what;
        if (c.ownAndDead) {
            ASSERT_FALSE(t.view.memo.isEmpty());
            EXPECT_TRUE(t.view.memo.last().contains(QStringLiteral("of ZORVIK process ") + QString::fromLatin1(dead)))
                << t.view.memo.last().toStdString();
        } else {
            EXPECT_EQ(t.read(QStringLiteral("x.lck")), c.content) << c.what << ": untouched";
        }
    }
}

// A session killed at any moment while it writes a lock leaves no lock or one
// with its whole line, never an empty one that would pass for the BBS's.
TEST(OwnLock, AKillWhileALockIsWrittenNeverLeavesItEmpty)
{
    TestStation t;
    const QString lock = t.path(QStringLiteral("gate.lck"));
    const QByteArray encoded = QFile::encodeName(lock);
    (void)OwnLockLine(); // the host and boot are read before the children start
    std::mt19937 random(15);
    int withLock = 0;
    for (int round = 0; round < 200; ++round) {
        const bool exclusive = round % 2 == 0;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops until the kill and so never returns into the test framework, where it
        // would run the remaining tests a second time.
        if (child == 0) {
            for (;;) {
                WriteOwnLock(lock, exclusive);
                ::unlink(encoded.constData());
            }
        }
        ::usleep(useconds_t(std::uniform_int_distribution<int>(100, 3000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for, so nobody else touches the path now. A lock found here
        // has to be removed, or a later round whose child is killed before its first write would
        // count it again.
        if (QFileInfo::exists(lock)) {
            ++withLock;
            EXPECT_TRUE(ReadLockOwner(lock, nullptr))
                << "round " << round << ": \"" << t.read(QStringLiteral("gate.lck")).toStdString() << "\"";
            QFile::remove(lock);
        }
        QFile::remove(TemporaryNameFor(lock));
    }
    EXPECT_GT(withLock, 0) << "no kill came while a lock was there";
}
