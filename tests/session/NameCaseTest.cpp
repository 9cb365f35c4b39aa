/*
 * Checks that file names in the settings find files on disk written in another case, first in
 * ResolveName itself and then where sessions rely on it: locking, packing, mailing and the refusal
 * of a session. The steps are called one by one on a station filled in memory, except in the last
 * test, which writes settings files and goes through GOClick.
 */
#include "core/NameCase.h"
#include "outbound/ExportLocks.h"
#include "outbound/SendSequences.h"
#include "outbound/ZipPackaging.h"
#include "session/GoSession.h"
#include "support/ScriptedServer.h"
#include "support/SettingsFiles.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

// GATE.OUT matches neither file exactly but both without regard to case, so Gate.out is used and a
// warning names the two. Asking again gives the same file without a second warning, and a name
// with no match comes back as it was asked for.
TEST(NameCase, ExactMatchWinsAndAClashIsReportedOnce)
{
    TestStation t;
    QDir().mkpath(t.path(QStringLiteral("d")));
    t.write(QStringLiteral("d/Gate.out"), "1");
    t.write(QStringLiteral("d/gate.OUT"), "2");
    const QString dir = t.path(QStringLiteral("d"));
    EXPECT_EQ(ResolveName(t.station, dir, QStringLiteral("gate.OUT")), dir + QStringLiteral("/gate.OUT"));
    EXPECT_TRUE(t.view.memo.isEmpty());
    EXPECT_EQ(ResolveName(t.station, dir, QStringLiteral("GATE.OUT")), dir + QStringLiteral("/Gate.out"));
    EXPECT_EQ(ResolveName(t.station, dir, QStringLiteral("GATE.OUT")), dir + QStringLiteral("/Gate.out"));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("WARNING: GATE.OUT names Gate.out, gate.OUT")).size(), 1);
    EXPECT_EQ(ResolveName(t.station, dir, QStringLiteral("none.out")), dir + QStringLiteral("/none.out"));
}

TEST(NameCase, ARowNamingGateOutPacksMailsAndRemovesTheBbssFile)
{
    TestStation t;
    ScriptedServer server("220 hi\r\n");
    SmtpScript script;
    script.attach(server);
    QDir().mkpath(t.path(QStringLiteral("exp")));
    Station &s = t.station;
    s.ExportDir = t.path(QStringLiteral("exp"));
    s.SmtpHost = QStringLiteral("127.0.0.1");
    s.SmtpPort = QString::number(server.port());
    s.EmailAddress = QStringLiteral("a@localhost");
    s.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("GATE.OUT"), QStringLiteral("b@localhost"),
                        QStringLiteral("0")};
    t.write(QStringLiteral("exp/gate.out"), "SB ALL < A\r\nx\r\n/EX\r\n");
    // The lock takes its name from the file on disk, gate.out, not from the row.
    LockExports(s, s, s, true);
    EXPECT_EQ(QDir(s.ExportDir).entryList({QStringLiteral("*.lck")}, QDir::Files),
              QStringList{QStringLiteral("gate.lck")});
    LockExports(s, s, s, false);
    CreateZips(s, s, t.session);
    // The archive, in contrast, keeps the spelling of the row.
    EXPECT_TRUE(t.exists(QStringLiteral("GATE.zip")));
    SendSingle(s, s, t.session);
    EXPECT_EQ(script.messages.size(), 1);
    EXPECT_FALSE(t.exists(QStringLiteral("exp/gate.out")));
}

// Each blocker differs in case from the name in the row or from the mail.in used elsewhere, and
// still has to refuse.
TEST(NameCase, TheBbssLockAndAnUpperCaseMailInRefuseASession)
{
    for (const char *blocker : {"exp/gate.lck", "in/MAIL.IN"}) {
        TestStation t;
        for (const char *dir : {"exp", "in", "mes", "atm"})
            QDir().mkpath(t.path(QString::fromLatin1(dir)));
        SettingsFiles(t.station)
            .main(LocalServers(t.station.AppDir))
            .exports({Row(QStringLiteral("GATE.OUT"), QStringLiteral("b@localhost"))});
        t.write(QString::fromLatin1(blocker), "");
        SessionState sessions;
        EXPECT_EQ(GOClick(t.station, sessions), SessionOutcome::Refused) << blocker;
    }
}
