/*
 * Runs the real program as an unprivileged user against a station whose BBS files belong to root,
 * with a live mail stack behind it. Each table row puts one or two such files in place, starts GO
 * and checks the exit status, the time taken and the message given. Root is needed to create the
 * files, hand folders over and switch user, so the test is skipped otherwise. The rows share the
 * mail servers, but each has a station of its own.
 */
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/SettingsFiles.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace zorvik::test;

namespace {

// The station's user here: not the owner of the BBS's files.
constexpr uid_t StationUser = 65534;

// A status of -1 means that the program did not end normally, which includes being killed after
// the time limit.
struct ProgramRun {
    int status = -1;
    qint64 ms = 0;
    QByteArray out;
    QByteArray err;
};

// A station run by its own user, whose BBS writes files as root: the export
// and MAIL.IN folders belong to the station's user, what the BBS puts into
// them to root.
struct ForeignBbsStation {
    QTemporaryDir dir;
    QString root;
    // QTemporaryDir creates its folder for the owner alone, so the mode is widened to 0755 first;
    // otherwise the station's user could not even reach the gate folder inside it. The settings
    // are written as root and handed over last.
    explicit ForeignBbsStation(const MailStack &stack)
    {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        root = dir.filePath(QStringLiteral("gate"));
        for (const char *sub : {"", "/exp", "/in"})
            QDir().mkpath(root + QLatin1String(sub));
        zorvik::MainSettings main =
            LocalServers(root, stack.smtpPort, stack.popPort, QStringLiteral("gate"), QStringLiteral("Gate"));
        main.EmailAddress = QStringLiteral("gate@localhost");
        zorvik::ImportSettings import;
        import.DownloadMode = zorvik::DownloadChoice::Nothing;
        import.ImportAction = zorvik::ImportActionChoice::MailIn;
        zorvik::ExtraSettings extra;
        extra.BackupDays = 1;
        SettingsFiles(root)
            .main(main)
            .exports({Row(QStringLiteral("gate.out"), QStringLiteral("partner@localhost"))})
            .import(import)
            .extra(extra);
        // The empty entry is the station's root folder. Its user must own it to create logs there,
        // and owning exp is what lets it remove an export file that belongs to root.
        for (const char *sub : {"", "/exp", "/in"})
            giveToStation(root + QLatin1String(sub));
        for (const char *file : {"zorvik.cfg", "export.cfg", "import.cfg", "extra.cfg"})
            giveToStation(path(QString::fromLatin1(file)));
    }
    QString path(const QString &name) const { return root + QLatin1Char('/') + name; }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // What the BBS writes: root's, with the mode given.
    void bbsFile(const QString &name, const QByteArray &bytes, mode_t mode) const
    {
        // The mode is set after writing, so the umask of the test run has no part in it. An
        // existing file keeps its owner, which is why these files stay root's.
        write(name, bytes);
        ::chmod(QFile::encodeName(path(name)).constData(), mode);
    }
    static void giveToStation(const QString &path)
    {
        // Changing the owner to another user takes root's rights.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), StationUser, StationUser), 0);
    }
    // Starts the program as StationUser in the station's folder and waits for it to end. HOME
    // points into the station because the inherited one belongs to the user running the tests, and
    // the runtime folder is dropped from the environment for the same reason.
    ProgramRun zorvik(const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment env = WindowlessEnvironment(root + QStringLiteral("/.data"));
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("HOME"), root);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root);
        QElapsedTimer clock;
        clock.start();
        // setpriv changes user and group and then runs the program in its own place, so the exit
        // status is the program's. Without --clear-groups it would keep root's supplementary
        // groups and might read files meant to be closed to it.
        process.start(QStringLiteral("/usr/bin/setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(StationUser),
                                  QStringLiteral("--regid=%1").arg(StationUser), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--"), QStringLiteral(ZORVIK_BINARY)} +
                          arguments);
        // After the kill, the second wait lets QProcess take in the end of the process, so that
        // exitStatus reports a crash and the result is -1.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, clock.elapsed(),
                process.readAllStandardOutput(), process.readAllStandardError()};
    }
    // Gives an empty text if there is no log, so a failed check can still print it.
    QByteArray log() const
    {
        QFile file(path(QStringLiteral("zorvik.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

const QByteArray Message = "SP PARTNER @ WW < GATE $1_GATE\r\nA message\r\nBody\r\n/EX\r\n";

} // namespace

// Each row: what the BBS (root) leaves in its folders or the station, and how
// a GO of the station's own user ends.
TEST(BbsFiles, ZorvikUsesTheBbsFilesByWhatItNeedsAndNeverHangsOnALogItCannotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the BBS's files need another owner than the station's: run as root";
    // The servers are started once for all rows. Just one row delivers a message, so the partner's
    // mailbox count can be a fixed 1.
    MailStack stack({QStringLiteral("gate:gate-pw"), QStringLiteral("partner:partner-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    struct Case {
        const char *what;
        std::function<void(const ForeignBbsStation &)> make;
        int status;
        const char *said; // in zorvik.log or on standard error
    };
    // The statuses follow the outcome: 0 when the message went out, 2 when a lock or a waiting
    // mail.in refuses the run, and 1 when a file cannot be read or written. The row with mode 0600
    // expects the user name nobody, so the system must give uid 65534 that name.
    const Case cases[] = {
        {"an export file of the BBS's at 0644 is sent",
         [](const ForeignBbsStation &t) { t.bbsFile(QStringLiteral("exp/gate.out"), Message, 0644); }, 0,
         "Message with file : gate.out delivered OK!"},
        {"a BBS lock at 0644 refuses at once",
         [](const ForeignBbsStation &t) {
             t.bbsFile(QStringLiteral("exp/gate.out"), Message, 0644);
             t.bbsFile(QStringLiteral("exp/gate.lck"), "", 0644);
         },
         2, "LOCKed FBB Exportfiles found. Exiting..."},
        {"a mail.in of the BBS's at 0644 refuses at once",
         [](const ForeignBbsStation &t) { t.bbsFile(QStringLiteral("in/mail.in"), Message, 0644); }, 2,
         "WARNING: An unimported MAIL.IN file exists. Exiting..."},
        {"an export file the station may not read is skipped and named",
         [](const ForeignBbsStation &t) { t.bbsFile(QStringLiteral("exp/gate.out"), Message, 0600); }, 1,
         "cannot be read by user nobody (it needs read permission): its row is skipped"},
        {"a zorvik.log root left behind",
         [](const ForeignBbsStation &t) { t.bbsFile(QStringLiteral("zorvik.log"), "", 0644); }, 1, "zorvik.log"},
        {"a session.log root left behind",
         [](const ForeignBbsStation &t) { t.bbsFile(QStringLiteral("session.log"), "", 0644); }, 1, "session.log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ForeignBbsStation station(stack);
        c.make(station);
        const ProgramRun go = station.zorvik({QStringLiteral("GO")});
        EXPECT_EQ(go.status, c.status) << go.err.toStdString() << station.log().toStdString();
        // The limit is half of the 60 seconds after which the program is killed, so a long wait
        // fails here even if the run ends by itself.
        EXPECT_LT(go.ms, 30000) << "no wait for a file the BBS holds, no hang on a log";
        // Standard error counts as well, because in the row with root's zorvik.log the program
        // cannot write its message there.
        EXPECT_TRUE(station.log().contains(c.said) || go.err.contains(c.said))
            << go.err.toStdString() << station.log().right(3000).toStdString();
        if (c.status == 0) {
            EXPECT_TRUE(stack.waitForCount(QStringLiteral("partner"), 1));
            EXPECT_FALSE(QFile::exists(station.path(QStringLiteral("exp/gate.out")))) << "sent, then removed";
        }
        // Among the rows with status 1 only the unreadable export file leaves a gate.out, so this
        // picks that row. The status command must report the same obstacle and name the line of
        // export.cfg.
        if (c.status == 1 && QFile::exists(station.path(QStringLiteral("exp/gate.out")))) {
            const ProgramRun status = station.zorvik({QStringLiteral("--status")});
            EXPECT_EQ(status.status, 1);
            EXPECT_TRUE(status.out.contains("  cannot run: export.cfg:2: the export file "))
                << status.out.toStdString();
        }
        // A second run is not refused by anything the first one left.
        if (c.status != 2) {
            // Rows with status 2 are left out, since the BBS's own file refused them and not
            // something from the first run.
            EXPECT_NE(station.zorvik({QStringLiteral("GO")}).status, 2);
        }
    }
}
