/*
 * Runs the program as a child process and judges it from outside, by its exit status, its two
 * output streams and the files it leaves in the station directory. The tests fill a temporary
 * station, start the program with some arguments and then read back logs, backups and archives.
 * The exit statuses 0, 1, 2, 3, 64 and 75 are what scripts around the program can rely on, so they
 * are checked together with the messages that explain them. Two tests arrange more: one holds the
 * instance lock in the test process itself, and the last one mounts the station read-only in a
 * private namespace.
 */
#include "ProgramStation.h"
#include "app/InstanceLock.h"
#include "support/QtPrinters.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using Station = zorvik::test::ProgramStation;
using zorvik::test::ProgramRun;
using zorvik::test::Row;
using zorvik::test::RunZorvik;
using zorvik::test::WindowlessEnvironment;
using zorvik::test::Write;

} // namespace

TEST(CommandLine, ASessionWithoutItsSmtpServerEndsTemporaryWithDone)
{
    Station station;
    // An export takes two halves: the row that names gate.out with its address, and the file of
    // that name in exp, written next.
    station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
    Write(station.dir.filePath(QStringLiteral("exp/gate.out")), "SB ALL @ WW < A\r\nt\r\n/EX\r\n");
    // Nothing listens on the SMTP port: try again later, nothing was lost.
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("GO")});
    EXPECT_EQ(run.exitCode, 75) << run.err.toStdString();
    const QStringList backups =
        QDir(station.dir.filePath(QStringLiteral("backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // One session makes one backup folder. Its name is not known beforehand, so it is taken from
    // this listing.
    ASSERT_EQ(backups.size(), 1);
    QFile log(station.dir.filePath(QStringLiteral("backup/") + backups.first() + QStringLiteral("/session.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The closing line is there although the transfer failed: it marks the end of the session, not
    // its success.
    EXPECT_TRUE(text.contains("\r\n--------- D O N E -----------\r\n"));
    EXPECT_TRUE(text.contains("refused")) << text.constData();
    // The packed archive stays in the station after the refused transfer, so a later run still has
    // it to send.
    EXPECT_TRUE(QFile::exists(station.dir.filePath(QStringLiteral("gate.zip"))));
    // A receive-only run of a station that fetches nothing has nothing to fail.
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("RECEIVE")}).exitCode, 0);
}

// Whatever umask cron hands it, the log, backups and session files a session
// creates in the station directory are for the station's user only.
TEST(CommandLine, WhatASessionCreatesInTheStationIsTheStationsAlone)
{
    Station station;
    station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
    Write(station.dir.filePath(QStringLiteral("exp/gate.out")), "SB ALL @ WW < A\r\nt\r\n/EX\r\n");
    // What the test put there itself, as paths relative to the station. The modes of these entries
    // come from the test's own umask and say nothing about the program.
    const QStringList ours{QStringLiteral("zorvik.cfg"), QStringLiteral("extra.cfg"),    QStringLiteral("export.cfg"),
                           QStringLiteral("exp"),        QStringLiteral("exp/gate.out"), QStringLiteral("in")};
    // A child inherits the umask. Under 022 a file created with the usual 0666 comes out as 0644,
    // readable by everyone, which the check below would catch. The old value is put back right
    // after the run because the umask belongs to the whole test process.
    const mode_t previous = ::umask(022);
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("GO")});
    ::umask(previous);
    EXPECT_EQ(run.exitCode, 75) << run.err.toStdString();
    QStringList created;
    // Hidden entries and subdirectories are included, so the contents of the backup folder are
    // checked as well as the folder itself.
    QDirIterator it(station.dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The + 1 also drops the slash: with the station at /tmp/st, /tmp/st/exp/gate.out gives
        // exp/gate.out, the form used in the list above.
        const QString name = path.mid(station.dir.path().size() + 1);
        if (ours.contains(name))
            continue;
        created.append(name);
        // lstat reads the mode of the entry itself and does not follow a symbolic link.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << name.toStdString();
        // The one exception: a metrics collector of another user reads it.
        if (name == QStringLiteral("metrics.prom")) {
            EXPECT_EQ(st.st_mode & 0777, 0644u) << std::oct << (st.st_mode & 0777);
            continue;
        }
        // Only the bits for group and others are tested: 0600 & 077 is 0 and passes, 0640 & 077 is
        // 040 and fails.
        EXPECT_EQ(st.st_mode & 077, 0u) << name.toStdString() << " has mode " << std::oct << (st.st_mode & 0777);
    }
    // These four checks keep the loop honest, which would also pass if the session had created
    // nothing at all.
    EXPECT_TRUE(created.contains(QStringLiteral("zorvik.log"))) << created.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(created.contains(QStringLiteral("backup"))) << created.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(created.contains(QStringLiteral("gate.zip"))) << created.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(created.contains(QStringLiteral("metrics.prom"))) << created.join(QLatin1Char(' ')).toStdString();
}

namespace {

// A run that ends before its session does anything: what is in the station,
// the words, the status, what standard error says, and what is left.
struct EarlyEnd {
    const char *name;
    // Paths relative to the station, with their bytes. They are written after the station is set
    // up, so a zorvik.cfg given here takes the place of the prepared one.
    QList<std::pair<const char *, QByteArray>> files;
    QStringList arguments;
    int exitCode;
    QList<const char *> said;  // each in standard error
    QList<const char *> kept;  // still there afterwards
    QList<const char *> never; // not there afterwards
    bool nothingBackedUp;      // no backup folder, or an empty one
};

// The case table holds raw bytes, so the export row is spelt out here instead of being built with
// exports().
const QByteArray GateRow = "1\r\ngate.out\r\nb@x.org\r\n0\r\n";
const QByteArray GateOut = "SP X < Y\r\nt\r\n/EX\r\n";

} // namespace

TEST(CommandLine, ARunThatCannotStartItsSessionEndsWithItsStatusAndTouchesNothing)
{
    // Line numbers in the messages count from 1 and include comment lines: the short key stands
    // below "# partners", hence partners.cfg:2. In the zorvik.cfg row the ninth line, D:\, is the
    // mailin directory that gets refused.
    const EarlyEnd cases[] = {
        {"a waiting mail.in refuses the session",
         {{"in/mail.in", "SP X < Y\r\n/EX\r\n"}},
         {"GO"},
         2,
         {},
         {"in/mail.in"},
         {},
         false},
        {"an invalid directory setting ends with its message",
         {{"zorvik.cfg", "h\r\n25\r\np\r\n110\r\nu\r\nn\r\ne\r\n/srv/exp\r\nD:\\\r\n\r\n"}},
         {"send"},
         3,
         {"ERROR: Invalid FBB mailin-DIR"},
         {},
         {},
         false},
        {"without a display or a session word it says what it needs", {}, {}, 64, {"no display"}, {}, {}, false},
        {"an unknown option ends with 64 and the usage",
         {},
         {"--frobnicate", "GO"},
         64,
         {"unknown option --frobnicate", "Usage: zorvik"},
         {},
         {"backup"},
         false},
        {"a bad import.cfg exits 3 and runs no session",
         {{"import.cfg", "x\r\n"}, {"exp/gate.out", GateOut}, {"export.cfg", GateRow}},
         {"GO"},
         3,
         {"import.cfg:1: download mode must be 0 none, 1 all mail or 2 only ZORVIK mail, found \"x\""},
         {"exp/gate.out"},
         {"gate.zip", "exp/gate.lck"},
         true},
        {"an unusable partners.cfg exits 3 before anything is touched",
         {{"partners.cfg", "# partners\r\nbob@example.org ed25519:short\r\n"},
          {"exp/gate.out", GateOut},
          {"export.cfg", GateRow}},
         {"GO"},
         3,
         {"partners.cfg:2: \"ed25519:short\" is not a public key"},
         {"exp/gate.out"},
         {"gate.zip"},
         false},
    };
    for (const EarlyEnd &c : cases) {
        SCOPED_TRACE(c.name);
        // A new station for each case, so that nothing one run leaves behind can influence the
        // next.
        Station station;
        for (const auto &[name, bytes] : c.files)
            Write(station.path(QLatin1String(name)), bytes);
        const ProgramRun run = RunZorvik(station.dir.path(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        for (const char *words : c.said)
            EXPECT_TRUE(run.err.contains(words)) << run.err.toStdString();
        for (const char *name : c.kept)
            EXPECT_TRUE(QFile::exists(station.path(QLatin1String(name)))) << name;
        for (const char *name : c.never)
            EXPECT_FALSE(QFile::exists(station.path(QLatin1String(name)))) << name;
        // False leaves the backup folder unchecked. isEmpty() is also true for a folder that does
        // not exist, so one test covers both forms of nothing backed up.
        if (c.nothingBackedUp) {
            EXPECT_TRUE(QDir(station.path(QStringLiteral("backup"))).isEmpty());
        }
    }
}

TEST(CommandLine, AFreshStationSaysInItsLogWhatToFillIn)
{
    // A bare directory instead of a prepared station: the program starts here without any settings
    // file.
    QTemporaryDir fresh;
    const ProgramRun run = RunZorvik(fresh.path(), {QStringLiteral("GO")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("ERROR: Invalid FBB mailin-DIR\nExample: /var/ax25/fbb")) << run.err.toStdString();
    QFile log(QDir(fresh.path()).filePath(QStringLiteral("zorvik.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("ERROR: Invalid FBB mailin-DIR: zorvik.cfg:9: ")) << text.constData();
    EXPECT_TRUE(text.contains("Fill in the BBS directories on the Settings tab, or run zorvik --check-config to see "
                              "every problem.\r\n"))
        << text.constData();
    EXPECT_FALSE(QFile::exists(QDir(fresh.path()).filePath(QStringLiteral("session.log")))) << "no session ran";
    // What the log points to names both directories.
    const ProgramRun check = RunZorvik(fresh.path(), {QStringLiteral("--check-config")});
    EXPECT_EQ(check.exitCode, 3);
    EXPECT_TRUE(check.out.startsWith("zorvik.cfg:8: expected the FBB Export-DIR")) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains("\nzorvik.cfg:9: expected the FBB mailin-DIR")) << check.out.toStdString();
    // The findings go to standard output and the advice to standard error, so the list can be read
    // by itself.
    EXPECT_TRUE(check.err.contains("there is no zorvik.cfg in ")) << check.err.toStdString();
    EXPECT_TRUE(check.err.contains("zorvik --new-station")) << check.err.toStdString();
}

// The check names a station that never chose what to fetch; it is no
// settings fault (a station may only send), so the status stays 0.
TEST(CommandLine, CheckConfigNamesAnImportNeverChosen)
{
    struct Case {
        const char *what;
        QByteArray importCfg; // empty: no file
        const char *named;    // nullptr: nothing said
    };
    const Case cases[] = {
        {"never saved", "", "IMPORT was never saved: this station fetches no mail."},
        {"MAIL.IN", "1\r\n2\r\n\r\n", nullptr},
        {"nothing to fetch, by choice", "0\r\n2\r\n\r\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zorvik::test::ProgramStation station;
        // Writing no file at all is what "never saved" means here. A saved file whose first line
        // is 0 also fetches nothing, but counts as a choice and is not remarked on.
        if (!c.importCfg.isEmpty())
            Write(station.path(QStringLiteral("import.cfg")), c.importCfg);
        const ProgramRun check = RunZorvik(station.dir.path(), {QStringLiteral("--check-config")});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        EXPECT_TRUE(check.out.contains("can be used")) << check.out.toStdString();
        // Rows without a text assert the opposite: the word IMPORT must not appear anywhere in the
        // output.
        if (c.named)
            EXPECT_TRUE(check.out.contains(c.named)) << check.out.toStdString();
        else
            EXPECT_FALSE(check.out.contains("IMPORT")) << check.out.toStdString();
    }
}

TEST(CommandLine, HelpAndVersionPrintToStandardOutput)
{
    QTemporaryDir dir;
    const ProgramRun help = RunZorvik(dir.path(), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("  64  usage")) << help.out.toStdString();
    const ProgramRun version = RunZorvik(dir.path(), {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // Here the newline is part of the pattern, unlike in the parser test, so the printed version
    // has to end its line.
    EXPECT_TRUE(
        QString::fromLatin1(version.out).contains(QRegularExpression(QStringLiteral("^zorvik \\d+\\.\\d+\\.\\d+\n$"))))
        << version.out.toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "read-only commands leave the directory alone";
}

TEST(CommandLine, StationOptionChoosesTheDirectory)
{
    Station station;
    QTemporaryDir elsewhere;
    // The run starts in one directory and names another. The log must appear in the named one and
    // leave no trace in the first.
    const ProgramRun run =
        RunZorvik(elsewhere.path(), {QStringLiteral("RECEIVE"), QStringLiteral("--station"), station.dir.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(station.dir.filePath(QStringLiteral("zorvik.log"))));
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("zorvik.log"))));
    const ProgramRun missing =
        RunZorvik(elsewhere.path(), {QStringLiteral("--station=/nonexistent/st"), QStringLiteral("GO")});
    // A station directory that does not exist counts as a usage error, and the message repeats the
    // path that was given.
    EXPECT_EQ(missing.exitCode, 64);
    EXPECT_TRUE(missing.err.contains("/nonexistent/st")) << missing.err.toStdString();
}

TEST(CommandLine, ASecondZorvikInTheStationIsRefusedWithThePidWhileReadOnlyCommandsRun)
{
    Station station;
    // This test process plays the running daemon.
    zorvik::InstanceLock running;
    // The lock is held until the end of the test, so both runs below meet it.
    ASSERT_TRUE(running.acquire(station.dir.path(), QStringLiteral("daemon")));
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("GO")});
    EXPECT_EQ(run.exitCode, 2);
    // The lock records the process that took it, so the refusal has to name the pid of this test.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(run.err.contains("PID " + pid)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("kill -USR1 " + pid)) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(station.dir.filePath(QStringLiteral("zorvik.log"))))
        << "the refused one touched nothing";
    // Status 0 while the lock is still held shows that --version does not depend on getting it.
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--version")}).exitCode, 0);
}

TEST(CommandLine, KeygenWritesAnOwnerOnlyKeyPrintsThePublicKeyLastAndNeverOverwrites)
{
    Station station;
    const QString keyFile = station.dir.filePath(QStringLiteral("station.key"));
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("--keygen")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile key(keyFile);
    ASSERT_TRUE(key.exists());
    // Qt reports the owner's rights and those of the current user as separate flags. Both are
    // masked out, so any bit left over, for group, others or execution, fails the test.
    EXPECT_EQ(key.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions())
        << "only its owner may read it";
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray secret = key.readAll();
    // An open QFile cannot be opened a second time. Closing it lets the same object read the file
    // from its start again after the next run.
    key.close();
    // Other text may come before the key on standard output; only the last line is relied on.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    const QByteArray publicLine = lines.last();
    // An Ed25519 public key has 32 bytes. In base64 the first 30 give 40 characters and the
    // remaining 2 give 3 more and one =, hence 43 characters and a single pad.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ed25519:[A-Za-z0-9+/]{43}=$"))
                    .match(QString::fromLatin1(publicLine))
                    .hasMatch())
        << run.out.toStdString();
    // Takes what follows the first colon. Without a colon indexOf gives -1, so mid(0) would take
    // the whole file. Neither stream may repeat this text.
    const QByteArray secretText = secret.mid(secret.indexOf(':') + 1).trimmed();
    EXPECT_FALSE(run.out.contains(secretText) || run.err.contains(secretText));

    // Without --force an existing key stops the command with status 1. Standard output stays
    // empty, so a script that takes its last line cannot mistake anything for a new key.
    const ProgramRun again = RunZorvik(station.dir.path(), {QStringLiteral("--keygen")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("--force")) << again.err.toStdString();
    EXPECT_TRUE(again.out.isEmpty());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), secret) << "the key is kept";
    key.close();

    const ProgramRun forced = RunZorvik(station.dir.path(), {QStringLiteral("--keygen"), QStringLiteral("--force")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    // Both halves have to change: a new public key here, and a new secret in the file below.
    EXPECT_NE(forced.out.trimmed().split('\n').last(), publicLine);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_NE(key.readAll(), secret);

    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--force")}).exitCode, 64) << "--force alone is no command";
}

TEST(CommandLine, StatusShowsWhatWaitsWithoutASessionAndChangesNothing)
{
    Station station;
    const QString root = station.dir.path();
    zorvik::ImportSettings import;
    import.DownloadMode = zorvik::DownloadChoice::AllMail;
    import.ImportAction = zorvik::ImportActionChoice::MailIn;
    station.files()
        .exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org")),
                  Row(QStringLiteral("fwd.out"), QStringLiteral("c@x.org"), true)})
        .import(import);
    // These are the 18 bytes in the expected report: 10 for the first line, 3 for the second and 5
    // for /EX, each with its CR LF.
    Write(station.dir.filePath(QStringLiteral("exp/gate.out")), "SP X < Y\r\nt\r\n/EX\r\n");
    // Not real archives: the report needs their names and sizes, and the lengths 3 and 4 come back
    // as "(3 bytes)" and "(4 bytes)".
    Write(station.dir.filePath(QStringLiteral("gate.zip")), "zip");
    Write(station.dir.filePath(QStringLiteral("fwd.out_1.zip")), "part");
    // Only gate.zip has an entry here, with the server's last reply after the final tab.
    // fwd.out_1.zip has none and must still be listed as waiting.
    Write(station.dir.filePath(QStringLiteral("sendqueue.txt")),
          "gate.zip\t2026-06-15T08:00:00\t2026-06-15T10:42:00\t550 5.1.1 <b@x.org>: no such user\n");
    Write(station.dir.filePath(QStringLiteral("in/mail.in")), "SP X < Y\r\n/EX\r\n");
    Write(station.dir.filePath(QStringLiteral("exp/gate.lck")), "");
    // Each line holds a time, an outcome and a reason, parted by tabs. The report drops the
    // seconds, so 10:42:07 becomes 10:42, and an empty reason leaves just "done" without a colon.
    Write(station.dir.filePath(QStringLiteral("history.log")),
          "2026-06-15T08:00:00\tdone\t\n"
          "2026-06-15T09:00:00\ttemporary\tSMTP 127.0.0.1:25 refused\n"
          "2026-06-15T10:42:07\tfailed\tMessage refused by 127.0.0.1:25: 550 5.1.1 <b@x.org>: no such user\n");
    // Taken before the run to compare the names afterwards. Hidden files are included, so a new
    // one would show up as well.
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const ProgramRun run = RunZorvik(root, {QStringLiteral("--status")});
    EXPECT_EQ(run.exitCode, 1) << "an archive refused for good needs the sysop" << run.err.toStdString();
    const QString out = QString::fromLocal8Bit(run.out);
    // Matched as fragments: what the program prints between "queued for" and the server's reply is
    // left out of the comparison.
    const QStringList expected = {
        QStringLiteral(": 2 archives waiting, MAIL.IN waiting for the BBS, last session 10:42 failed: Message refused"),
        QStringLiteral("Row 1: gate.out -> b@x.org"),
        QStringLiteral("  export file ") + root + QStringLiteral("/exp/gate.out: 18 bytes waiting"),
        QStringLiteral("  gate.zip (3 bytes) queued for "),
        QStringLiteral(", last server reply: 550 5.1.1 <b@x.org>: no such user"),
        QStringLiteral("Row 2: fwd.out -> c@x.org"),
        QStringLiteral("  fwd.out_1.zip (4 bytes) queued for "),
        QStringLiteral("MAIL.IN waiting for the BBS: ") + root + QStringLiteral("/in/mail.in"),
        QStringLiteral("Lock ") + root + QStringLiteral("/exp/gate.lck: the BBS's"),
        QStringLiteral("Last session: 2026-06-15 10:42 failed: Message refused by 127.0.0.1:25"),
        QStringLiteral("Session history (3, oldest first):\n  2026-06-15 08:00 done\n"
                       "  2026-06-15 09:00 temporary: SMTP 127.0.0.1:25 refused\n"
                       "  2026-06-15 10:42 failed: Message refused by 127.0.0.1:25"),
    };
    for (const QString &line : expected)
        EXPECT_TRUE(out.contains(line)) << line.toStdString() << "\nin:\n" << out.toStdString();
    // No session, no log, nothing moved.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // The listing does not go into subdirectories, so the BBS's lock in exp needs a check of its
    // own.
    EXPECT_TRUE(QFile::exists(station.dir.filePath(QStringLiteral("exp/gate.lck"))));
}

TEST(CommandLine, StatusListsHeldMail)
{
    Station station;
    Write(station.dir.filePath(QStringLiteral("partners.cfg")), "bob@example.org\r\n");
    QDir(station.dir.path()).mkpath(QStringLiteral("held"));
    // The fields are parted by " | ": time, sender, subject, reason and file name. Neither .eml
    // file is written here, so the count of 2 has to come from the lines of this list. The second
    // reason contains a colon and must be printed unchanged.
    Write(station.dir.filePath(QStringLiteral("held/held.lst")),
          "12-22-2026 / 09:00 | Eve <eve@x.org> | ZORVIK - EXPORTFILE | eve@x.org is not in partners.cfg | "
          "held00001.eml\r\n"
          "12-22-2026 / 09:01 | bob@example.org | ZORVIK - EXPORTFILE | replay: the signed mail 00ff was taken in "
          "before | held00002.eml\r\n");
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("--status")});
    EXPECT_EQ(run.exitCode, 1) << "held mail waits for the sysop's answer" << run.err.toStdString();
    const QString out = QString::fromLocal8Bit(run.out);
    EXPECT_TRUE(out.contains(QStringLiteral("2 mails held"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Held mail (not taken in, kept in ") +
                             station.dir.filePath(QStringLiteral("held"))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("  12-22-2026 / 09:00 | Eve <eve@x.org> | ZORVIK - EXPORTFILE | eve@x.org "
                                            "is not in partners.cfg | held00001.eml")));
    EXPECT_TRUE(out.contains(QStringLiteral("replay: the signed mail 00ff was taken in before | held00002.eml")));
}

// A word is matched in upper case wherever GO, SEND or RECEIVE occurs in it;
// one holding none of them runs the backup and the attachment processing
// only, exits 0 and says so on standard error and in the log. Only an
// unknown option is a usage error.
TEST(CommandLine, AWordThatNamesNoTransferSaysSoAndRunsNoTransfer)
{
    struct Case {
        const char *word;
        bool namesTransfer;
    };
    // Two words without a transfer, one of them a misspelt RECEIVE, and two with one: "receive" in
    // lower case and "xGOx", where GO stands inside the word.
    for (const Case &c : {Case{"RECIEVE", false}, Case{"backup", false}, Case{"receive", true}, Case{"xGOx", true}}) {
        Station station;
        station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
        Write(station.dir.filePath(QStringLiteral("exp/gate.out")), "SB ALL @ WW < A\r\nt\r\n/EX\r\n");
        const ProgramRun run = RunZorvik(station.dir.path(), {QString::fromLatin1(c.word)});
        // The notice repeats the word as it was typed: "backup" stays in lower case although the
        // matching is done in upper case.
        const QByteArray notice =
            QByteArray(c.word) + " names no transfer: only the backup and the attachments are processed";
        QFile log(station.dir.filePath(QStringLiteral("zorvik.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.word;
        const QByteArray logged = log.readAll();
        // One comparison covers both directions: the notice must be there when the word names no
        // transfer and must be absent when it does.
        EXPECT_EQ(run.err.contains(notice), !c.namesTransfer) << c.word << ": " << run.err.toStdString();
        EXPECT_EQ(logged.contains(notice), !c.namesTransfer) << c.word;
        // The status of a real transfer depends on the mail servers, so for these words only the
        // missing notice is checked.
        if (c.namesTransfer) {
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << c.word << ": " << run.err.toStdString();
        EXPECT_TRUE(logged.contains("--------- D O N E -----------")) << c.word;
        // A check for absence also passes when its text is misspelt, so these headings have to
        // follow the program's wording letter for letter.
        EXPECT_FALSE(logged.contains("SEND SEQUENSE")) << c.word;
        EXPECT_FALSE(logged.contains("RECEIVE SEQUENSE")) << c.word;
        EXPECT_FALSE(QFile::exists(station.dir.filePath(QStringLiteral("gate.zip")))) << c.word << ": nothing packed";
    }
    // The leading dash makes this an option and not a word. The unnamed Station lives until the
    // whole expression is done, so its directory exists during the run.
    EXPECT_EQ(RunZorvik(Station().dir.path(), {QStringLiteral("-RECEIVE")}).exitCode, 64) << "an unknown option";
}

// Moving or unpacking the attachments needs its folder: a line left empty
// is a settings fault found before anything is touched (3); a folder that
// is not there is the environment's fault (1). The archive stays in atm.
TEST(CommandLine, TheImportActionsFolderEmptyIsThreeMissingIsOne)
{
    struct Case {
        const char *name;
        QByteArray importCfg; // "@" stands for the station directory
        int exitCode;
        const char *logged;
    };
    const Case cases[] = {
        {"unzip, no folder", "0\r\n1\r\n\r\n", 3,
         "import.cfg:3: import action 1 (unzip) needs the directory it puts the mail in on this line, found an empty "
         "line"},
        {"move, no folder", "0\r\n0\r\n\r\n", 3,
         "import.cfg:3: import action 0 (move the ZIP files) needs the directory it puts the mail in on this line, "
         "found an empty line"},
        {"unzip, a folder not there", "0\r\n1\r\n@/gone\r\n", 1, "/gone does not exist"},
        {"unzip, a file for a folder", "0\r\n1\r\n@/export.cfg\r\n", 1, "/export.cfg does not exist"},
    };
    for (const Case &c : cases) {
        Station station;
        QByteArray importCfg = c.importCfg;
        // Done on a copy for each case, because the station's path is only known once the station
        // exists.
        importCfg.replace('@', station.dir.path().toLocal8Bit());
        Write(station.dir.filePath(QStringLiteral("import.cfg")), importCfg);
        // Without export rows there is nothing to send, so an unreachable SMTP server cannot turn
        // the status into 75 and hide the one under test.
        station.files().exports({}); // no rows
        QDir(station.dir.path()).mkpath(QStringLiteral("atm"));
        Write(station.dir.filePath(QStringLiteral("atm/in.zip")), "PK not really");
        const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("GO")});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
        QFile log(station.dir.filePath(QStringLiteral("zorvik.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray logged = log.readAll();
        EXPECT_TRUE(logged.contains(c.logged)) << c.name << ": " << logged.toStdString();
        EXPECT_TRUE(QFile::exists(station.dir.filePath(QStringLiteral("atm/in.zip")))) << c.name;
        // Status 3 comes before the backup, so that folder must be empty or missing. Status 1 is
        // found later, while the attachments are processed, and is logged as such.
        if (c.exitCode == 3) {
            EXPECT_TRUE(QDir(station.dir.filePath(QStringLiteral("backup"))).isEmpty())
                << c.name << ": nothing touched";
        } else {
            EXPECT_TRUE(logged.contains("ERROR: DESTINATION DIR NOT ACCESSIBLE!")) << c.name;
        }
    }
}

// A station directory on a read-only file system is the environment's fault
// (1, naming the directory), not a busy BBS (2): found by the one-instance
// lock, or, where zorvik.pid lies on a writable mount of its own, at start-up
// before anything is touched. Needs a private mount namespace
// (root): the directory is bound read-only for that one run.
TEST(CommandLine, AStationDirectoryThatCannotBeWrittenIsALocalFailureNamingIt)
{
    struct Case {
        const char *word;
        bool pidWritable; // zorvik.pid bound from a writable file: start-up finds the fault
        const char *said;
    };
    const Case cases[] = {
        {"GO", false, "the station directory %1 cannot be written"},
        {"RECEIVE", false, "the station directory %1 cannot be written"},
        {"GO", true, "ZORVIK cannot write in its start directory %1"},
    };
    for (const Case &c : cases) {
        Station station;
        station.files().exports({}); // no rows
        // The file has to exist before the directory becomes read-only, because a bind mount needs
        // a target to lie on. The rows without that mount keep it too, so the listing at the end
        // is the same for all three.
        Write(station.dir.filePath(QStringLiteral("zorvik.pid")), "");
        QTemporaryDir elsewhere;
        const QString pid = elsewhere.filePath(QStringLiteral("zorvik.pid"));
        Write(pid, "");
        const QString dir = station.dir.path();
        // $1 is the station and $2 the spare pid file. Binding the directory onto itself makes it
        // a mount point, which can then be set read-only without changing the file system beneath
        // it. Status 99 marks a failed mount and is not one of the statuses listed in --help.
        QString script = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" || exit 99; ");
        // This mount comes after the remount and is one of its own, so it stays writable. The lock
        // can then be taken, and the fault is left for the start-up check to find.
        if (c.pidWritable)
            script += QStringLiteral("mount --bind \"$2\" \"$1/zorvik.pid\" || exit 99; ");
        // Drops the two paths, which leaves the program and its word. exec puts the program in the
        // shell's place, so its exit status is the one QProcess sees.
        script += QStringLiteral("shift 2; exec \"$@\"");
        QProcess process;
        QProcessEnvironment env = WindowlessEnvironment();
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir);
        // The second sh only fills $0, so that dir becomes $1 and pid becomes $2. With -m the
        // mounts exist in the child's own namespace and vanish with it.
        process.start(QStringLiteral("unshare"),
                      {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                       dir, pid, QStringLiteral(ZORVIK_BINARY), QString::fromLatin1(c.word)});
        ASSERT_TRUE(process.waitForFinished(60000));
        if (process.exitCode() == 99 || process.error() == QProcess::FailedToStart)
            GTEST_SKIP() << "no private mount namespace here (needs root)";
        const QByteArray err = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 1) << c.word << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.said).arg(QDir::toNativeSeparators(dir)).toLocal8Bit()))
            << err.toStdString();
        // The system's own error text is expected where taking the lock fails. With a writable pid
        // file the message comes from the start-up check, so that row is excused.
        EXPECT_TRUE(c.pidWritable || err.contains("Read-only file system")) << err.toStdString();
        // entryList sorts by name, so the four prepared files stand in this order; a zorvik.log
        // would make a fifth.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files),
                  (QStringList{"export.cfg", "extra.cfg", "zorvik.cfg", "zorvik.pid"}))
            << c.word << ": nothing written";
    }
}
