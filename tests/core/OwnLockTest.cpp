#include "core/OwnLock.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// The PID of a process that has ended (and been reaped).
qint64 DeadPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// This process's lock line with one field changed.
QByteArray LockLineWith(const QByteArray &key, const QByteArray &value)
{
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
    const QByteArray dead = QByteArray::number(DeadPid());
    struct Case {
        const char *what;
        QByteArray content;
        bool ownAndDead;
    };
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
