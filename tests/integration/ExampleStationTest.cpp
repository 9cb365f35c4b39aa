/*
 * Checks that the example station in the man page works as printed, and that the program can write
 * the same station itself. ManPageStation takes the files out of the page's source and HereInstead
 * swaps in this machine's folders and ports. Zorvik then runs the real program, or the new-station
 * script, with given arguments and input. The first test copies the files and runs a session with
 * them. The second has the script create the station and compares its files with the page's, and
 * the third covers making the station directory itself.
 */
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

using namespace zorvik::test;

namespace {

// The files of the man page's example station, as a reader copies them off
// the page: each block between ".\" example-station NAME" and ".\" end-example",
// with troff's escapes read as the page shows them.
QMap<QString, QByteArray> ManPageStation()
{
    QMap<QString, QByteArray> files;
    QFile page(QStringLiteral(ZORVIK_SOURCE_DIR "/packaging/zorvik.1"));
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. If the page
    // does not open, the map stays empty.
    EXPECT_TRUE(page.open(QIODevice::ReadOnly));
    QString name;
    QByteArray text;
    for (const QByteArray &line : page.readAll().split('\n')) {
        // The marker is 20 characters long, final space included, so mid(20) leaves just the file
        // name.
        if (line.startsWith(".\\\" example-station ")) {
            name = QString::fromLatin1(line.mid(20).trimmed());
            text.clear();
        } else if (line.startsWith(".\\\" end-example")) {
            // The block is stored only at its end marker. Clearing the name then stops the
            // collecting, so the page's ordinary text up to the next marker is skipped.
            files.insert(name, text);
            name.clear();
        } else if (!name.isEmpty() && line != ".nf" && line != ".fi") {
            // The copy is needed because replace() changes its object and the line is const. The
            // order of the two replacements matters: "\e-" on the page must become "\-", but with
            // "\e" replaced first it would shrink to "-".
            text += QByteArray(line).replace("\\-", "-").replace("\\e", "\\") + '\n';
        }
    }
    return files;
}

// The status stays -1 for a program that crashed; otherwise it is the exit code.
struct ZorvikRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The program can be replaced, so that the new-station script runs in the same environment as the
// binary.
ZorvikRun Zorvik(const QString &home, const QStringList &arguments, const QByteArray &input = {},
                 const QString &program = QStringLiteral(ZORVIK_BINARY))
{
    QProcess process;
    QProcessEnvironment env = WindowlessEnvironment(home);
    // systemd sets this variable for services whose output goes to the journal. Taking it out
    // keeps it from reaching the program when the tests themselves run in such a service.
    env.remove(QStringLiteral("JOURNAL_STREAM"));
    // Puts the path of the binary under test in the environment, where a script started from here
    // can find it.
    env.insert(QStringLiteral("ZORVIK"), QStringLiteral(ZORVIK_BINARY));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.write(input);
    // Closing the channel marks the end of the input; a program that reads standard input to its
    // end would otherwise keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// What differs on this machine: the BBS's folders are the test's, and the
// test stack listens on high ports of 127.0.0.1 instead of 25 and 110.
QByteArray HereInstead(const QString &name, QByteArray text, const QString &root, const MailStack &stack)
{
    // The folders are replaced in whichever file names them, while the ports are changed in
    // zorvik.cfg alone.
    text.replace("/var/ax25/fbb/export", (root + QStringLiteral("/exp")).toLatin1());
    text.replace("/var/ax25/fbb/mail", (root + QStringLiteral("/in")).toLatin1());
    if (name == QStringLiteral("zorvik.cfg")) {
        QList<QByteArray> lines = text.split('\n');
        EXPECT_EQ(lines.at(1), QByteArray("25"));
        EXPECT_EQ(lines.at(3), QByteArray("110"));
        lines[1] = QByteArray::number(stack.smtpPort);
        lines[3] = QByteArray::number(stack.popPort);
        text = lines.join('\n');
    }
    return text;
}

} // namespace

TEST(ExampleStation, TheManPagesStationCopiedAsItStandsRunsASession)
{
    MailStack stack({QStringLiteral("gate:gate-pw"), QStringLiteral("partner:partner-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    const QMap<QString, QByteArray> files = ManPageStation();
    // QMap keeps its keys sorted, so the expected names are in alphabetical order, not in the
    // order of the page.
    EXPECT_EQ(files.keys(), (QStringList{"autodial.cfg", "export.cfg", "extra.cfg", "import.cfg", "zorvik.cfg"}));
    EXPECT_EQ(files.value(QStringLiteral("autodial.cfg")).count('\n'), 20) << "autodial.cfg holds its 20 lines";

    QTemporaryDir home;
    const QString root = home.filePath(QStringLiteral("gate"));
    // The empty string stands for the station directory itself.
    for (const char *dir : {"", "/exp", "/in"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(dir)));
    for (auto file = files.begin(); file != files.end(); ++file) {
        // Declared inside the loop, so each file is flushed and closed before the program runs.
        QFile out(root + QLatin1Char('/') + file.key());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(HereInstead(file.key(), file.value(), root, stack));
    }
    QFile bbs(root + QStringLiteral("/exp/gate.out"));
    ASSERT_TRUE(bbs.open(QIODevice::WriteOnly));
    bbs.write("SP PARTNER @ WW < ZX1ABC $1_ZX1ABC\r\nA message\r\nBody\r\n/EX\r\n");
    // Closed by hand because the object lives to the end of the test, and the program must find
    // the whole message on disk before then.
    bbs.close();

    // The page's three commands.
    const ZorvikRun password =
        Zorvik(home.path(), {QStringLiteral("--station"), root, QStringLiteral("--set-password")}, "gate-pw\n");
    // Stops here on failure, since the connection check and the session below both need the stored
    // password to log in.
    ASSERT_EQ(password.status, 0) << password.err.toStdString();
    const ZorvikRun check = Zorvik(home.path(), {QStringLiteral("--station"), root, QStringLiteral("--check-config"),
                                                 QStringLiteral("--connect")});
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
    const ZorvikRun go = Zorvik(home.path(), {QStringLiteral("--station"), root, QStringLiteral("GO")});
    EXPECT_EQ(go.status, 0) << go.err.toStdString();
    // Waits for the mail, as the server may deliver it a moment after the program has ended.
    EXPECT_TRUE(stack.waitForCount(QStringLiteral("partner"), 1)) << "gate.out went to partner@localhost";
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/exp/gate.out"))) << "sent and removed";
}

TEST(ExampleStation, NewStationWritesThePagesStationThroughTheProgramsWriters)
{
    MailStack stack({QStringLiteral("gate:gate-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    const QMap<QString, QByteArray> page = ManPageStation();
    QTemporaryDir home;
    const QString root = home.filePath(QStringLiteral("gate"));
    for (const char *dir : {"", "/exp", "/in"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(dir)));
    // The script takes the station directory as its first argument, without --station, and reads
    // the password from standard input.
    const ZorvikRun made = Zorvik(home.path(),
                                  {root,
                                   QStringLiteral("--smtp"),
                                   QStringLiteral("127.0.0.1:%1").arg(stack.smtpPort),
                                   QStringLiteral("--pop"),
                                   QStringLiteral("127.0.0.1:%1").arg(stack.popPort),
                                   QStringLiteral("--login"),
                                   QStringLiteral("gate"),
                                   QStringLiteral("--name"),
                                   QStringLiteral("ZX1ABC gateway"),
                                   QStringLiteral("--address"),
                                   QStringLiteral("gate@localhost"),
                                   QStringLiteral("--export-dir"),
                                   root + QStringLiteral("/exp"),
                                   QStringLiteral("--mailin-dir"),
                                   root + QStringLiteral("/in"),
                                   QStringLiteral("--send"),
                                   QStringLiteral("gate.out partner@localhost"),
                                   QStringLiteral("--every"),
                                   QStringLiteral("15"),
                                   QStringLiteral("--password-stdin")},
                                  "gate-pw\n", QStringLiteral(ZORVIK_SOURCE_DIR "/scripts/new-station"));
    ASSERT_EQ(made.status, 0) << made.out.toStdString() << made.err.toStdString();
    for (auto file = page.begin(); file != page.end(); ++file) {
        QFile written(root + QLatin1Char('/') + file.key());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << file.key().toStdString();
        // The written files may end their lines with CRLF while the page's blocks use a bare
        // newline, so both are brought to the same form before they are split.
        QList<QByteArray> lines = written.readAll().replace("\r\n", "\n").split('\n');
        QList<QByteArray> expected = HereInstead(file.key(), file.value(), root, stack).split('\n');
        if (file.key() == QStringLiteral("zorvik.cfg")) {
            EXPECT_TRUE(lines.value(9).startsWith("ZVK1:")) << "line 10 holds the protected password";
            lines[9] = expected[9] = QByteArray();
        }
        // The page leaves out the 99 empty rows of export.cfg.
        if (file.key() == QStringLiteral("export.cfg"))
            lines = lines.mid(0, expected.size() - 1) + QList<QByteArray>{QByteArray()};
        EXPECT_EQ(lines, expected) << file.key().toStdString();
    }
    const ZorvikRun check = Zorvik(home.path(), {QStringLiteral("--station"), root, QStringLiteral("--check-config")});
    EXPECT_EQ(check.status, 0) << check.out.toStdString();
}

// The sysop names the new station's folder; the program makes it, as it
// writes the files, rather than refusing a folder that is not there yet.
TEST(ExampleStation, NewStationMakesTheStationDirectoryItIsGiven)
{
    QTemporaryDir home;
    // The BBS's folders are made beforehand, so the station directory is the only one missing.
    const QString bbs = home.filePath(QStringLiteral("bbs"));
    for (const char *dir : {"/exp", "/in"})
        ASSERT_TRUE(QDir().mkpath(bbs + QLatin1String(dir)));
    // Neither "stations" nor "gate" exists yet, so the program has to make both levels.
    const QString root = home.filePath(QStringLiteral("stations/gate"));
    // Without the script, the settings go to standard input as one name=value pair on each line.
    const QByteArray answers = "smtp=127.0.0.1:25\npop=127.0.0.1:110\nlogin=gate\nname=ZX1ABC gateway\n"
                               "address=gate@localhost\nexport-dir=" +
                               (bbs + QStringLiteral("/exp")).toLocal8Bit() +
                               "\nmailin-dir=" + (bbs + QStringLiteral("/in")).toLocal8Bit() + "\nevery=15\n";
    const ZorvikRun made =
        Zorvik(home.path(), {QStringLiteral("--station"), root, QStringLiteral("--new-station")}, answers);
    EXPECT_EQ(made.status, 0) << made.out.toStdString() << made.err.toStdString();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/zorvik.cfg")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/autodial.cfg")));

    // A folder that cannot be made is named with the reason.
    const QString underAFile = root + QStringLiteral("/zorvik.cfg/station");
    // Uses the zorvik.cfg written above as if it were a folder. A directory cannot be made beneath
    // a regular file, so this fails whatever rights the user has.
    const ZorvikRun refused =
        Zorvik(home.path(), {QStringLiteral("--station"), underAFile, QStringLiteral("--new-station")}, answers);
    EXPECT_EQ(refused.status, 64);
    EXPECT_TRUE(refused.err.contains(("cannot make the station directory " + underAFile).toLocal8Bit()))
        << refused.err.toStdString();
}
