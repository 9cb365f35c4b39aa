/*
 * Runs the built program as a separate process and judges it by its exit code, its output and the
 * bytes it leaves on disk. PasswordStation provides a throwaway station folder and a second folder
 * for the user's data, so the key and the settings it protects lie apart. A test writes the
 * settings, runs the program with its input on a pipe, then reads the files back, decrypts the
 * secret with the key from the data folder and searches the station for the clear text. The last
 * test starts the process itself, because it needs the standard output and another working
 * directory.
 */
#include "platform/SecretStore.h"
#include "support/QtPrinters.h"
#include "support/SettingsFiles.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace zorvik;
using zorvik::test::WindowlessEnvironment;

namespace {

// Seven lines; the constructor of PasswordStation adds the two folders as lines eight and nine, so
// whatever a test appends to head begins on line ten, the password's.
const QByteArray Head = "127.0.0.1\r\n1\r\n127.0.0.1\r\n1\r\nu\r\nn\r\na@b.c\r\n";

struct PasswordStation {
    QTemporaryDir dir;
    QTemporaryDir data; // the user's data folder: where the key lives
    QByteArray head;
    PasswordStation()
    {
        head = Head + dir.filePath(QStringLiteral("exp")).toLatin1() + "\r\n" +
               dir.filePath(QStringLiteral("in")).toLatin1() + "\r\n";
        QDir(dir.path()).mkpath(QStringLiteral("exp"));
        QDir(dir.path()).mkpath(QStringLiteral("in"));
    }
    // Returns void because ASSERT_TRUE demands it. A failure ends just this helper, and the
    // calling test goes on with the failure recorded.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that is missing reads as empty, so a test that cares about the difference has to ask
    // QFile::exists().
    QByteArray read(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int run(const QStringList &arguments, const QByteArray &input, QByteArray *err = nullptr) const
    {
        QProcess process;
        QProcessEnvironment env = WindowlessEnvironment(data.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(ZORVIK_BINARY), arguments);
        process.write(input);
        // Tells the program that its input has ended. A program still reading would otherwise wait
        // until the time limit, and the test with empty input relies on this end of file.
        process.closeWriteChannel();
        process.waitForFinished(60000);
        if (err)
            *err = process.readAllStandardError();
        // A crash is reported as -1, so that it cannot pass for one of the exit codes the tests
        // expect.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Decrypts line ten, index 9, with the key in the data folder, so it is of use only after a
    // run has stored something. Splitting at '\n' leaves the '\r' on the line, which trimmed()
    // takes off. A file of fewer than ten lines gives nullopt.
    std::optional<QString> stored() const
    {
        SodiumSecretStore store(data.filePath(QStringLiteral("zorvik/secret.key")));
        const QList<QByteArray> lines = read(QStringLiteral("zorvik.cfg")).split('\n');
        return lines.size() > 9 ? store.unprotect(QString::fromLatin1(lines[9].trimmed())) : std::nullopt;
    }
    // Every file under the station directory that holds the bytes.
    QStringList filesHolding(const QByteArray &bytes) const
    {
        QStringList found;
        // Hidden files and subfolders are searched too, so a temporary or backup copy with the
        // clear text is found as well. The data folder lies outside this search.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
                found.append(it.filePath());
        }
        return found;
    }
};

} // namespace

TEST(SetPassword, FromAPipeWritesLineTenProtectedAndTheClearTextIsNowhere)
{
    PasswordStation station;
    // Line ten is empty and line eleven has text, which shows whether the password is put in its
    // place or pushes later lines down.
    station.write(QStringLiteral("zorvik.cfg"), station.head + "\r\nline 11 stays\r\n");
    QByteArray err;
    EXPECT_EQ(station.run({QStringLiteral("--set-password")}, "Tr0ub4dor & 3\n", &err), 0) << err.toStdString();
    const QByteArray file = station.read(QStringLiteral("zorvik.cfg"));
    EXPECT_TRUE(file.startsWith(station.head));
    EXPECT_TRUE(file.endsWith("\r\nline 11 stays\r\n"));
    // Nine line ends from the head, one after the password and one after line eleven: nothing was
    // added or lost.
    EXPECT_EQ(file.count("\r\n"), 11);
    EXPECT_EQ(station.stored(), std::optional<QString>(QStringLiteral("Tr0ub4dor & 3")));
    // Searched by its first word alone, so a copy cut off or split at a blank is found too.
    EXPECT_EQ(station.filesHolding("Tr0ub4dor"), QStringList{});
    EXPECT_FALSE(err.contains("Tr0ub4dor"));
}

TEST(SetOAuthSecret, ReplacesOrAddsTheClientSecretLineProtectedAndTheClearTextIsNowhere)
{
    const QByteArray head = "method signin\r\nprovider google\r\nclient-id 1.apps\r\n";
    const struct {
        const char *name;
        QByteArray before;
        // The old secret sits at index 3 and is replaced there. Without one, the four lines at 0
        // to 3 stay and the new line follows at 4.
        qsizetype secretLine; // zero-based
    } rows[] = {
        {"replaced", head + "client-secret GOCSPX-old\r\nservers smtp\r\n", 3},
        {"added", head + "servers smtp\r\n", 4},
    };
    for (const auto &row : rows) {
        PasswordStation station;
        station.write(QStringLiteral("oauth.cfg"), row.before);
        QByteArray err;
        EXPECT_EQ(station.run({QStringLiteral("--set-oauth-secret")}, "GOCSPX-n3w secret\n", &err), 0)
            << row.name << err.toStdString();
        const QList<QByteArray> lines = station.read(QStringLiteral("oauth.cfg")).split('\n');
        ASSERT_GT(lines.size(), row.secretLine) << row.name;
        for (qsizetype i = 0; i < 3; ++i)
            EXPECT_EQ(lines.at(i), row.before.split('\n').at(i)) << row.name;
        EXPECT_TRUE(station.read(QStringLiteral("oauth.cfg")).contains("servers smtp\r\n")) << row.name;
        const QByteArray line = lines.at(row.secretLine).trimmed();
        ASSERT_TRUE(line.startsWith("client-secret ")) << row.name << line.toStdString();
        SodiumSecretStore store(station.data.filePath(QStringLiteral("zorvik/secret.key")));
        // "client-secret " is 14 characters long with its blank, so mid(14) is the protected value
        // alone.
        EXPECT_EQ(store.unprotect(QString::fromLatin1(line.mid(14))),
                  std::optional<QString>(QStringLiteral("GOCSPX-n3w secret")))
            << row.name;
        EXPECT_EQ(station.filesHolding("GOCSPX-n3w"), QStringList{}) << row.name;
        EXPECT_FALSE(err.contains("GOCSPX-n3w")) << row.name;
    }
    PasswordStation none;
    QByteArray err;
    // Input is supplied here, so the refusal comes from the absent oauth.cfg and not from an empty
    // pipe.
    EXPECT_EQ(none.run({QStringLiteral("--set-oauth-secret")}, "x\n", &err), 1);
    EXPECT_TRUE(err.contains("There is no oauth.cfg")) << err.toStdString();
}

// An empty pipe must not be taken for an empty password: the old line ten stays, byte for byte,
// and the exit code differs from the 1 given for an absent oauth.cfg.
TEST(SetPassword, NoInputChangesNothingAndEndsWith64)
{
    PasswordStation station;
    const QByteArray before = station.head + "old\r\n";
    station.write(QStringLiteral("zorvik.cfg"), before);
    QByteArray err;
    EXPECT_EQ(station.run({QStringLiteral("--set-password")}, "", &err), 64);
    EXPECT_TRUE(err.contains("no password read")) << err.toStdString();
    EXPECT_EQ(station.read(QStringLiteral("zorvik.cfg")), before);
}

TEST(SetPassword, AClearPasswordIsProtectedAtStartUpWithOneLogLine)
{
    PasswordStation station;
    station.write(QStringLiteral("zorvik.cfg"), station.head + "clear-and-plain\r\n");
    QByteArray err;
    // A session refused by a waiting mail.in still starts up first.
    station.write(QStringLiteral("in/mail.in"), "SP X < Y\r\n/EX\r\n");
    EXPECT_EQ(station.run({QStringLiteral("GO")}, {}, &err), 2) << err.toStdString();
    EXPECT_TRUE(station.read(QStringLiteral("zorvik.cfg")).startsWith(station.head));
    EXPECT_EQ(station.stored(), std::optional<QString>(QStringLiteral("clear-and-plain")));
    EXPECT_EQ(
        station.read(QStringLiteral("zorvik.log")).count("zorvik.cfg was in the clear; it is stored protected now."),
        1);
    EXPECT_EQ(station.filesHolding("clear-and-plain"), QStringList{});
    // The next start finds nothing to protect.
    station.run({QStringLiteral("GO")}, {}, &err);
    // Still one after two starts: the second run found the value already protected and did not log
    // the change again.
    EXPECT_EQ(station.read(QStringLiteral("zorvik.log")).count("zorvik.cfg was in the clear"), 1);
}

TEST(CheckConfig, ABadLineInEachSettingsFileIsNamedWithFileAndLine)
{
    struct Case {
        const char *file;
        QByteArray content;
        const char *named;
    };
    const Case cases[] = {
        {"zorvik.cfg", "smtp.x\r\nsmtp\r\npop.x\r\n110\r\n", "zorvik.cfg:2: "},
        {"export.cfg", "1\r\ngate.out\r\nb@x.org\r\n0\r\nyes\r\n", "export.cfg:5: "},
        {"import.cfg", "x\r\n", "import.cfg:1: "},
        {"extra.cfg", "many\r\n500\r\n", "extra.cfg:1: "},
        {"report.cfg", "S\r\nC\r\nB\r\n1\r\n2\r\n", "report.cfg:5: "},
        {"autodial.cfg", "0\r\n1\r\n7\r\n\r\n0\r\n\r\n1\r\n25:00\r\n", "autodial.cfg:8: "},
        {"FRIENDS.grp", "c@y.org\r\nnot an address\r\n", "FRIENDS.grp:2: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PasswordStation station;
        test::SettingsFiles(station.dir.path())
            .main(test::LocalServers(station.dir.path()))
            .exports({test::Row(QStringLiteral("fwd.out"), QStringLiteral("FRIENDS"))});
        station.write(QStringLiteral("FRIENDS.grp"), "c@y.org\r\n");
        QByteArray err;
        // The station must pass before the bad file is written. Only then can the later exit code
        // 3 be put down to that one file.
        ASSERT_EQ(station.run({QStringLiteral("--check-config")}, {}, &err), 0) << err.toStdString();
        station.write(QString::fromLatin1(c.file), c.content);
        const QByteArray before = station.read(QString::fromLatin1(c.file));
        QProcess process;
        // Started away from the station folder, so the file can be found only through --station.
        process.setWorkingDirectory(QDir::tempPath());
        process.start(QStringLiteral(ZORVIK_BINARY),
                      {QStringLiteral("--check-config"), QStringLiteral("--station"), station.dir.path()});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 3);
        const QByteArray out = process.readAllStandardOutput();
        EXPECT_TRUE(out.startsWith(c.named)) << out.toStdString();
        EXPECT_EQ(station.read(QString::fromLatin1(c.file)), before) << "the check changes nothing";
        // The check must leave no trace, not even the log that a normal start writes.
        EXPECT_FALSE(QFile::exists(station.dir.filePath(QStringLiteral("zorvik.log"))));
    }
}
