/*
 * Runs the program with --check-config --connect on small stations written for the purpose and
 * compares its output line by line. A mail stack provides SMTP, POP3 and IMAP, and one waiting
 * message shows whether the check disturbs a mailbox. Each row varies ports, password or protocol
 * and names the expected lines and exit status. The last test gives a settings file with a fault
 * and expects the run to end before any server is mentioned.
 */
#include "support/MailStack.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace zorvik::test;

namespace {

// zorvik.cfg for the servers on 127.0.0.1 with a clear password on line 10.
QByteArray MainCfg(const QString &station, quint16 smtp, quint16 pop, const QByteArray &password)
{
    return "127.0.0.1\r\n" + QByteArray::number(smtp) + "\r\n127.0.0.1\r\n" + QByteArray::number(pop) +
           "\r\nalice\r\nAlice\r\nalice@localhost\r\n" + QFile::encodeName(station) + "/exp\r\n" +
           QFile::encodeName(station) + "/in\r\n" + password + "\r\n";
}

} // namespace

// zorvik --check-config --connect against the real Postfix and Dovecot: one
// plain line per server (the receive server by the protocol import.cfg
// chooses), the exit status of the worst, the password nowhere
// and no file of the station touched.
TEST(CheckConnect, SaysPerServerWhatWorkedAndExitsWithTheWorstFailure)
{
    MailStack stack{{QStringLiteral("alice:alice-pw")}};
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    // Nothing may be listening on this port, or the row for the refused connection would get
    // another answer.
    const quint16 closed = FreePort();
    struct Case {
        const char *name;
        quint16 smtp;
        quint16 pop;
        QByteArray password;
        QByteArray import; // import.cfg: the download mode first
        QStringList lines; // after the settings line; "*" at the end: the server's words follow
        int status;
    };
    // The ports differ from run to run, so the expected lines are put together from them.
    const QString s = QString::number(stack.smtpPort);
    const QString p = QString::number(stack.popPort);
    const QString c = QString::number(closed);
    const QString m = QString::number(stack.imapPort);
    // Line 4 chooses IMAP; the folder (line 5) is left to be INBOX.
    const QByteArray imap = "1\r\n2\r\n\r\n1\r\n";
    // One message waits: the check counts it and leaves it where it is.
    stack.deliver(QStringLiteral("alice"), "From: bob@localhost\r\nSubject: waiting\r\n\r\nhello\r\n");
    // The status is 0 when both servers answer, 1 when a login is refused and 75 when a connection
    // is refused. In the refused row the receive server is still tried and logs in, yet the
    // failure sets the status. The IMAP rows put the IMAP port in the receive port's place, as
    // zorvik.cfg has one line for either protocol.
    const Case cases[] = {
        {"good login",
         stack.smtpPort,
         stack.popPort,
         "alice-pw",
         "1\r\n2\r\n",
         {"SMTP 127.0.0.1:" + s + ": connected, no login on port " + s + " (only 465 and 587 log in)",
          "POP3 127.0.0.1:" + p + ": connected, logged in as alice"},
         0},
        {"bad password",
         stack.smtpPort,
         stack.popPort,
         "not-alice-pw",
         "1\r\n2\r\n",
         {"SMTP 127.0.0.1:" + s + ": connected, no login on port " + s + " (only 465 and 587 log in)",
          "POP3 127.0.0.1:" + p + ": connected, login refused: -ERR *"},
         1},
        {"refused port",
         closed,
         stack.popPort,
         "alice-pw",
         "1\r\n2\r\n",
         {"SMTP 127.0.0.1:" + c + ": connection refused", "POP3 127.0.0.1:" + p + ": connected, logged in as alice"},
         75},
        {"IMAP station",
         stack.smtpPort,
         stack.imapPort,
         "alice-pw",
         imap,
         {"SMTP 127.0.0.1:" + s + ": connected, no login on port " + s + " (only 465 and 587 log in)",
          "IMAP 127.0.0.1:" + m + ": connected, logged in as alice, folder INBOX: 1 message"},
         0},
        {"IMAP station, bad password",
         stack.smtpPort,
         stack.imapPort,
         "not-alice-pw",
         imap,
         {"SMTP 127.0.0.1:" + s + ": connected, no login on port " + s + " (only 465 and 587 log in)",
          "IMAP 127.0.0.1:" + m + ": connected, login refused: NO *"},
         1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each row gets a new station, so a file written by one run could not be taken for one of
        // the next.
        QTemporaryDir station;
        QTemporaryDir home;
        QDir(station.path()).mkpath(QStringLiteral("exp"));
        QDir(station.path()).mkpath(QStringLiteral("in"));
        const QByteArray cfg = MainCfg(station.path(), k.smtp, k.pop, k.password);
        for (const auto &[name, content] : {std::pair{"zorvik.cfg", cfg}, std::pair{"import.cfg", k.import}}) {
            // The file object ends with each pass of the loop, which closes and flushes it before
            // the program starts.
            QFile file(station.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY the check has to work with no X display, and XDG_DATA_HOME sends any
        // user data to a temporary folder instead of the tester's own.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("--check-config"), QStringLiteral("--connect"),
                                                      QStringLiteral("--station"), station.path()});
        ASSERT_TRUE(process.waitForFinished(90000));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), k.status) << out.toStdString() << err.toStdString();
        QStringList lines = QString::fromLocal8Bit(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The count is asserted first because the loop below uses one index for both lists. The
        // extra 1 is the line about the settings files, which takeFirst then removes so that the
        // indexes agree.
        ASSERT_EQ(lines.size(), 1 + k.lines.size()) << out.toStdString();
        EXPECT_TRUE(lines.takeFirst().startsWith(QStringLiteral("zorvik: every settings file in ")));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &expected = k.lines[i];
            // A line ending in * is compared without it as a beginning. For "login refused: -ERR
            // *" the output must go on after "-ERR " with whatever the server says.
            if (expected.endsWith(QLatin1Char('*')))
                EXPECT_TRUE(lines[i].startsWith(expected.chopped(1))) << lines[i].toStdString();
            else
                EXPECT_EQ(lines[i], expected);
        }
        // The rows with a wrong password matter here too, since a refusal repeats the server's
        // words.
        EXPECT_FALSE(out.contains(k.password) || err.contains(k.password));
        // The listing is sorted by name and leaves out folders, so exp and in do not appear and
        // import.cfg comes first.
        EXPECT_EQ(QDir(station.path()).entryList(QDir::Files), (QStringList{"import.cfg", "zorvik.cfg"}))
            << "the check writes no file";
        QFile kept(station.filePath(QStringLiteral("zorvik.cfg")));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), cfg);
        // The message was delivered once before the loop and all rows use the same mailbox, so a
        // deletion in any row would show here.
        EXPECT_EQ(stack.messages(QStringLiteral("alice")).size(), 1) << "the check fetches and deletes nothing";
    }
}

// A settings file that cannot be used ends the check before any connection.
TEST(CheckConnect, ASettingsProblemExitsThreeWithoutConnecting)
{
    QTemporaryDir station;
    QFile file(station.filePath(QStringLiteral("zorvik.cfg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The second line should be a port number but holds a word, which is why the output must start
    // with zorvik.cfg:2.
    file.write("127.0.0.1\r\nsmtp\r\n127.0.0.1\r\n110\r\n");
    file.close();
    QProcess process;
    process.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("--station"), station.path(),
                                                  QStringLiteral("--check-config"), QStringLiteral("--connect")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 3);
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("zorvik.cfg:2: ")) << out.toStdString();
    // Splitting after the final line end yields an empty last piece, so empty lines are let
    // through. Everything else must be about zorvik.cfg, which rules out a line for a server.
    for (const QByteArray &line : out.split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.startsWith("zorvik.cfg:")) << "no server line: " << line.toStdString();
}
