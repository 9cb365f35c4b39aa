/*
 * Passes BBS export files between three stations by running the real program against local mail
 * servers, then checks what arrived, what was kept and what was left behind. E2eStation sets up a
 * station directory, starts the program in it and reads the results back from disk. The single
 * test is one long story: A sends to B and C, B answers A, and finally B is refused because its
 * last import is still waiting. Each stage starts from the files and mailboxes the stage before
 * left. The test waits for mail to reach a mailbox before it starts the station that fetches it.
 */
#include "StackStation.h"
#include "config/Station.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "core/TextFile.h"
#include "session/SessionHistory.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"
#include "support/SettingsFiles.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Every station's program shares one private data folder: its key and trash.
struct Home {
    // Deleted with its contents when Home goes out of scope. The test declares Home before the
    // stations, so the folder outlives them.
    QTemporaryDir dir;
    QString data() const { return dir.filePath(QStringLiteral("data")); }
};

// A station directory set up through the same writers the tabs use.
struct E2eStation {
    QString name;
    QString root;
    // The view and the secrets must stay above station: members are built in the order they are
    // declared, and station's constructor is handed both.
    RecordingView view;
    SodiumSecretStore secrets;
    Station station;

    // The secret key's path lies under home.data(), the same folder go() hands to the program, so
    // a password stored by the test process can be read by the program it starts.
    E2eStation(const Home &home, const QString &stationName, const QString &user, const MailStack &stack)
        : name(stationName),
          root(home.dir.filePath(stationName)),
          secrets(home.data() + QStringLiteral("/zorvik/secret.key")),
          station(view, SystemClock::instance(), SystemShell::instance(), secrets)
    {
        SetUpStackStation(station, root, stationName, user, stack);
    }
    void exportRows(std::initializer_list<ExportRow> rows) const { SettingsFiles(station).exports(rows); }
    void write(const QString &relative, const QByteArray &bytes) const { WriteStationFile(root, relative, bytes); }
    QByteArray read(const QString &relative) const { return ReadStationFile(root, relative); }
    // Runs one session to its end, waiting up to 120 seconds, and returns the program's exit code.
    // A crash gives -1, which no normal exit on Unix can give.
    int go(const Home &home) const
    {
        QProcess process;
        QProcessEnvironment env = WindowlessEnvironment(home.data());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root);
        process.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("GO")});
        process.waitForFinished(120000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Files that must not be left behind after a completed session.
    QStringList leftovers() const
    {
        // Collects paths relative to the station, so a failed comparison with an empty list names
        // the files that stayed.
        QStringList found;
        // A folder that does not exist lists as empty and so counts as having no leftovers.
        for (const char *dir : {"atm", "workdir1", "workdir2", "mpart"})
            for (const QString &f : QDir(root + QStringLiteral("/") + QLatin1String(dir)).entryList(QDir::Files))
                found.append(QLatin1String(dir) + QStringLiteral("/") + f);
        for (const QString &f : QDir(root + QStringLiteral("/mes")).entryList(QDir::Files))
            found.append(QStringLiteral("mes/") + f);
        // Looks at the station's top folder only, so a delivered in/mail.in is not taken for a
        // leftover.
        for (const QString &f : QDir(root).entryList(
                 {QStringLiteral("*.zip"), QStringLiteral("MAIL.IN"), QStringLiteral("session.log")}, QDir::Files))
            found.append(f);
        for (const QString &f : QDir(root + QStringLiteral("/exp")).entryList({QStringLiteral("*.lck")}, QDir::Files))
            found.append(QStringLiteral("exp/") + f);
        if (QFile::exists(root + QStringLiteral("/in/mail.lck")))
            found.append(QStringLiteral("in/mail.lck"));
        return found;
    }
    // The newest line of the session history.
    QString lastSession() const
    {
        // The last record is the newest. With no history the result is an empty string, which
        // cannot match an expected line such as "done: sent 0, received 1".
        const QList<SessionRecord> history = ReadSessionHistory(root);
        return history.isEmpty() ? QString()
                                 : ResultName(history.last().result) + QStringLiteral(": ") + history.last().text;
    }
    // The session logs kept in the backup folders.
    QStringList sessionLogs() const
    {
        QStringList logs;
        QDirIterator it(root + QStringLiteral("/backup"), {QStringLiteral("session.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            logs.append(QString::fromLatin1([&] {
                // next() moves the iterator on, so it must be called exactly once in each turn of
                // the loop.
                QFile f(it.next());
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }()));
        return logs;
    }
};

// Builds 12 bulletins of 100 body lines. A body line has 58 or 59 bytes, which makes about 71 KB
// in all, enough for the test to expect several parts.
QByteArray Big()
{
    QByteArray text;
    for (int i = 0; i < 12; ++i) {
        // The number makes each bulletin's header and title differ from the others.
        text +=
            "SB ALL @ WW < TE2ABC $BIG" + QByteArray::number(i) + "\r\nBig bulletin " + QByteArray::number(i) + "\r\n";
        // The 8-bit byte, the tab and the CRLF would show up a change of character set, white
        // space or line ends when the file is compared byte for byte on arrival.
        for (int n = 0; n < 100; ++n)
            text += "Line " + QByteArray::number(n) + " of a long bulletin, with 8-bit \xe9 text and a tab\t.\r\n";
        text += "/EX\r\n";
    }
    return text;
}

} // namespace

// The stages must keep this order, because each one uses the mail.in files, backups and mailboxes
// left by the one before.
TEST(EndToEnd, ThreeStationsOverRealMailServers)
{
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw"), QStringLiteral("carol:carol-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    Home home;
    E2eStation a(home, QStringLiteral("A"), QStringLiteral("alice"), stack);
    E2eStation b(home, QStringLiteral("B"), QStringLiteral("bob"), stack);
    E2eStation c(home, QStringLiteral("C"), QStringLiteral("carol"), stack);

    const QByteArray gate = BbsFixture("02-basic-crlf.gate.out");
    const QByteArray group = BbsFixture("15-routing.gate.out");
    const QByteArray big = Big();
    a.exportRows(
        {Row("gate.out", "bob@localhost"), Row("big.out", "bob@localhost", true), Row("group.out", "FRIENDS")});
    a.write(QStringLiteral("exp/gate.out"), gate);
    a.write(QStringLiteral("exp/big.out"), big);
    a.write(QStringLiteral("exp/group.out"), group);
    // The export row for group.out names FRIENDS as its address; this file in A's directory lists
    // the members behind that name.
    a.write(QStringLiteral("FRIENDS.grp"), "bob@localhost\r\ncarol@localhost\r\n");

    ASSERT_EQ(a.go(home), 0);
    QStringList partNames;
    // A's backup shows how big.out was split. The names ending in .zip are counted further down as
    // one mail each.
    QDirIterator names(a.root + QStringLiteral("/backup"), {QStringLiteral("big.out_*")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (names.hasNext())
        partNames.append(QFileInfo(names.next()).fileName());
    EXPECT_GE(partNames.size(), 3) << "big.out travels in several parts";
    // B must not start before its mail is there, or it would fetch too few. gate.out and group.out
    // make the 2; with three zip parts the wait is for 5 mails.
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 2 + int(partNames.filter(QStringLiteral(".zip")).size())));
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("carol"), 1));
    ASSERT_EQ(b.go(home), 0);
    ASSERT_EQ(c.go(home), 0);
    // Each station's history says what its session did: gate.out, the parts
    // of big.out and group.out (one mail to both members) went to bob.
    const int mailsToBob = 1 + int(partNames.filter(QStringLiteral(".zip")).size()) + 1;
    EXPECT_EQ(a.lastSession(), QStringLiteral("done: sent %1, received 0").arg(mailsToBob));
    EXPECT_EQ(b.lastSession(), QStringLiteral("done: sent 0, received %1").arg(mailsToBob));
    EXPECT_EQ(c.lastSession(), QStringLiteral("done: sent 0, received 1"));

    // B: the parts of big.out, gate.out and group.out, each byte for byte, then the report.
    const QByteArray bMailIn = b.read(QStringLiteral("in/mail.in"));
    // The report's header marks where the mail ends, so everything before this position is what A
    // sent. A position of 0 would mean that no mail came before it.
    const qsizetype report = bMailIn.indexOf("SP ZX1ABC @ ZX3BBS < ZORVIK\r\n* * ZORVIK REPORT : SESSION.LOG * *");
    ASSERT_GT(report, 0) << bMailIn.left(400).toStdString();
    EXPECT_EQ(bMailIn.left(report), big + gate + group);
    EXPECT_TRUE(bMailIn.endsWith("Adding SESSION.TXT to Report-file\r\n\r\n/EX\r\n"));
    const QByteArray cMailIn = c.read(QStringLiteral("in/mail.in"));
    EXPECT_TRUE(cMailIn.startsWith(group + "SP ZX1ABC @ ZX3BBS < ZORVIK\r\n"));

    // A sent file has to leave the export folder and turn up in the backup; checking only one of
    // the two would miss a lost file or one that would be sent again.
    for (const char *file : {"gate.out", "big.out", "group.out"}) {
        EXPECT_FALSE(QFile::exists(a.root + QStringLiteral("/exp/") + QLatin1String(file))) << file;
        QDirIterator it(a.root + QStringLiteral("/backup"), {QString::fromLatin1(file)}, QDir::Files,
                        QDirIterator::Subdirectories);
        EXPECT_TRUE(it.hasNext()) << file << " is in A's backup";
    }
    for (const E2eStation *s : {&a, &b, &c}) {
        EXPECT_EQ(s->leftovers(), QStringList()) << s->name.toStdString();
        for (const QString &log : s->sessionLogs())
            EXPECT_TRUE(log.contains(QStringLiteral("--------- D O N E -----------\r\n"))) << s->name.toStdString();
    }
    // The mailboxes of bob and carol are empty again only if their sessions deleted what they
    // fetched.
    for (const char *user : {"alice", "bob", "carol"})
        EXPECT_TRUE(stack.messages(QString::fromLatin1(user)).isEmpty()) << user;

    // The other way: B forwards to A.
    QFile::remove(a.root + QStringLiteral("/in/mail.in"));
    const QByteArray reply = BbsFixture("14-with-r-lines.gate.out");
    b.exportRows({Row("reply.out", "alice@localhost")});
    b.write(QStringLiteral("exp/reply.out"), reply);
    QFile::remove(b.root + QStringLiteral("/in/mail.in"));
    ASSERT_EQ(b.go(home), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("alice"), 1));
    ASSERT_EQ(a.go(home), 0);
    // Compares the beginning only, since the session report follows the mail.
    EXPECT_TRUE(a.read(QStringLiteral("in/mail.in")).startsWith(reply));

    // B's BBS has not imported yet: B's next session is refused and the mail waits.
    const QByteArray pending = b.read(QStringLiteral("in/mail.in"));
    a.exportRows({Row("gate.out", "bob@localhost")});
    a.write(QStringLiteral("exp/gate.out"), gate);
    QFile::remove(a.root + QStringLiteral("/in/mail.in"));
    ASSERT_EQ(a.go(home), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 1));
    // Puts an unimported file in the way after the mail has reached the server, so the session has
    // something to fetch and must leave it.
    b.write(QStringLiteral("in/mail.in"), "SP ZX1ABC < X\r\nnot yet imported\r\n/EX\r\n");
    EXPECT_EQ(b.go(home), 2);
    // The refused session must neither take the mail off the server nor, as the next check shows,
    // change the waiting file.
    EXPECT_EQ(stack.messages(QStringLiteral("bob")).size(), 1);
    EXPECT_EQ(b.read(QStringLiteral("in/mail.in")), QByteArray("SP ZX1ABC < X\r\nnot yet imported\r\n/EX\r\n"));
    EXPECT_TRUE(
        b.read(QStringLiteral("zorvik.log")).contains("WARNING: An unimported MAIL.IN file exists. Exiting..."));
    EXPECT_FALSE(b.read(QStringLiteral("session.log")).contains("Exiting...")) << "a refusal writes no session.log";
    (void)pending;
}
