/*
 * Runs CheckConnections against a local mail stack and compares the text, the ok flag and the
 * overall status that come back. The first test is driven by a table: a row gives the ports, the
 * password, the certificate and the order of the servers. For each row the loop builds a fresh
 * station directory and settings, fills the actual ports into the expected lines and compares them
 * one by one. The second test takes one settings object through three states, so its steps depend
 * on those before them.
 */
#include "session/ConnectionCheck.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A port of the stack or a fixed one; Refused: one nothing listens on.
enum class Port { Plain, Refused, Tls465, Tls587, Tls995 };

struct CheckCase {
    const char *name;
    Port smtp;
    Port pop;
    // Goes to both servers with the user alice, and is also the text that must not turn up in a
    // result line.
    const char *password;
    bool trusted; // cacert.pem in the station directory
    // Makes the loop put a file named "sap" in the station directory; the expected lines then
    // begin with POP3.
    bool smtpAfterPop;
    // The lines in the order checked; "{smtp}" and "{pop}" stand for the
    // ports, and a trailing "*" takes the rest as the server wrote it.
    QStringList lines;
    // What ConnectionCheckStatus gives for the whole list. One failing server is enough: with only
    // the POP3 port refused, SMTP still logs in but the row expects ExitTemporary.
    int status;
};

QString Expand(const QString &line, quint16 smtp, quint16 pop)
{
    return QString(line)
        .replace(QStringLiteral("{smtp}"), QString::number(smtp))
        .replace(QStringLiteral("{pop}"), QString::number(pop));
}

} // namespace

// These tests listen on 465, 587 and 995: the program picks TLS by the port.
class ConnectionCheck : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each gets its own servers. The account is
    // written as name:password.
    MailStack stack{{QStringLiteral("alice:alice-pw")}, true};

    // The stack's own port numbers are known only at run time, so the caller settles Port::Plain
    // itself and the 0 given for it here is not used.
    quint16 portOf(Port port, quint16 refused) const
    {
        switch (port) {
        case Port::Plain: return 0;
        case Port::Refused: return refused;
        case Port::Tls465: return 465;
        case Port::Tls587: return 587;
        case Port::Tls995: return 995;
        }
        // The cases above cover the whole enum; this return is for a value outside it.
        return 0;
    }
};

TEST_F(ConnectionCheck, EachServerSaysInPlainWordsWhatWorked)
{
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    const CheckCase cases[] = {
        {"STARTTLS and POP3S",
         Port::Tls587,
         Port::Tls995,
         "alice-pw",
         true,
         false,
         {"SMTP 127.0.0.1:587: connected, STARTTLS, logged in as alice",
          "POP3 127.0.0.1:995: connected with TLS, logged in as alice"},
         0},
        {"SMTPS and plain POP3",
         Port::Tls465,
         Port::Plain,
         "alice-pw",
         true,
         false,
         {"SMTP 127.0.0.1:465: connected with TLS, logged in as alice",
          "POP3 127.0.0.1:{pop}: connected, logged in as alice"},
         0},
        {"plain SMTP has no login",
         Port::Plain,
         Port::Plain,
         "alice-pw",
         true,
         false,
         {"SMTP 127.0.0.1:{smtp}: connected, no login on port {smtp} (only 465 and 587 log in)",
          "POP3 127.0.0.1:{pop}: connected, logged in as alice"},
         0},
        {"bad password",
         Port::Tls587,
         Port::Tls995,
         "wrong-pw",
         true,
         false,
         {"SMTP 127.0.0.1:587: connected, STARTTLS, login refused: 535 *",
          "POP3 127.0.0.1:995: connected with TLS, login refused: -ERR *"},
         ExitFailed},
        {"bad password, plain POP3",
         Port::Plain,
         Port::Plain,
         "wrong-pw",
         true,
         false,
         {"SMTP 127.0.0.1:{smtp}: connected, no login on port {smtp} (only 465 and 587 log in)",
          "POP3 127.0.0.1:{pop}: connected, login refused: -ERR *"},
         ExitFailed},
        {"refused ports",
         Port::Refused,
         Port::Refused,
         "alice-pw",
         true,
         false,
         {"SMTP 127.0.0.1:{smtp}: connection refused", "POP3 127.0.0.1:{pop}: connection refused"},
         ExitTemporary},
        {"refused POP3 port only",
         Port::Tls587,
         Port::Refused,
         "alice-pw",
         true,
         false,
         {"SMTP 127.0.0.1:587: connected, STARTTLS, logged in as alice", "POP3 127.0.0.1:{pop}: connection refused"},
         ExitTemporary},
        {"untrusted certificate",
         Port::Tls465,
         Port::Tls995,
         "alice-pw",
         false,
         false,
         {"SMTP 127.0.0.1:465: the certificate of 127.0.0.1:465 was not accepted: *",
          "POP3 127.0.0.1:995: the certificate of 127.0.0.1:995 was not accepted: *"},
         ExitFailed},
        {"SMTP-after-POP: the mailbox first",
         Port::Tls587,
         Port::Tls995,
         "alice-pw",
         true,
         true,
         {"POP3 127.0.0.1:995: connected with TLS, logged in as alice",
          "SMTP 127.0.0.1:587: connected, STARTTLS, logged in as alice"},
         0},
    };
    for (const CheckCase &c : cases) {
        // Adds the row's name to a failure message, as the assertions below are shared by all
        // rows.
        SCOPED_TRACE(c.name);
        QTemporaryDir station;
        // Without this copy the program has no reason to accept the stack's certificate, which is
        // what the "untrusted certificate" row relies on.
        if (c.trusted) {
            ASSERT_TRUE(QFile::copy(stack.caFile(), station.filePath(QStringLiteral("cacert.pem"))));
        }
        // Opening the file for writing creates it. Nothing is written, so its presence alone is
        // the switch.
        if (c.smtpAfterPop) {
            QFile flag(station.filePath(QStringLiteral("sap")));
            ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        }
        // One port serves both servers, so in the "refused ports" row {smtp} and {pop} become the
        // same number.
        const quint16 refused = FreePort();
        const quint16 smtp = c.smtp == Port::Plain ? stack.smtpPort : portOf(c.smtp, refused);
        const quint16 pop = c.pop == Port::Plain ? stack.popPort : portOf(c.pop, refused);
        ConnectionCheckSettings settings;
        settings.main.SmtpHost = settings.main.PopHost = QStringLiteral("127.0.0.1");
        settings.main.SmtpPort = QString::number(smtp);
        settings.main.PopPort = QString::number(pop);
        settings.main.UserId = QStringLiteral("alice");
        settings.main.Password = QString::fromLatin1(c.password);
        settings.stationDir = station.path();

        const QList<ServerCheck> checks = CheckConnections(settings);
        QStringList lines;
        for (const ServerCheck &check : checks)
            lines.append(check.text());
        // Stops here on a mismatch, because the loop below uses one index for both lists and would
        // read past the end of the shorter one.
        ASSERT_EQ(lines.size(), c.lines.size()) << lines.join('\n').toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString expected = Expand(c.lines[i], smtp, pop);
            // With a trailing "*" the text before it must match, and the line must be longer than
            // the pattern itself. If the pattern has 60 characters, the prefix is 59 and the line
            // needs at least 61, so the server's own words cannot be missing.
            if (expected.endsWith(QLatin1Char('*')))
                EXPECT_TRUE(lines[i].startsWith(expected.chopped(1)) && lines[i].size() > expected.size())
                    << lines[i].toStdString();
            else
                EXPECT_EQ(lines[i], expected);
            // Covers the server's quoted reply as well as the program's own words.
            EXPECT_FALSE(lines[i].contains(QLatin1String(c.password))) << lines[i].toStdString();
            // The expected flag is read from the expected text: "login refused", "connection
            // refused" and "not accepted" mean a failed check. "no login on port" has none of
            // these words, so plain SMTP counts as ok.
            EXPECT_EQ(checks[i].ok(), !expected.contains(QStringLiteral("refused")) &&
                                          !expected.contains(QStringLiteral("not accepted")));
        }
        EXPECT_EQ(ConnectionCheckStatus(checks), c.status);
    }
}

TEST_F(ConnectionCheck, AServerNotSetIsASettingsProblemUnlessTheStationFetchesNothing)
{
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    QTemporaryDir station;
    // PopHost and Password are left empty on purpose. The missing password does not matter for
    // SMTP, as the plain port has no login.
    ConnectionCheckSettings settings;
    settings.main.SmtpHost = QStringLiteral("127.0.0.1");
    settings.main.SmtpPort = QString::number(stack.smtpPort);
    settings.main.UserId = QStringLiteral("alice");
    settings.stationDir = station.path();
    // With nothing to fetch, the unset POP3 server is reported as not used and the status stays
    // ExitDone.
    settings.receives = false;
    QList<ServerCheck> checks = CheckConnections(settings);
    // A server that is not used still has its entry, so index 1 is POP3 here.
    ASSERT_EQ(checks.size(), 2);
    EXPECT_TRUE(checks[0].ok()) << checks[0].text().toStdString();
    EXPECT_EQ(checks[1].text(), QStringLiteral("POP3: not used, the station fetches no mail"));
    EXPECT_EQ(ConnectionCheckStatus(checks), ExitDone);

    // Only this flag changes, so the same empty PopHost now turns the status into ExitSettings.
    settings.receives = true;
    checks = CheckConnections(settings);
    EXPECT_EQ(checks[1].text(), QStringLiteral("POP3: no server set"));
    EXPECT_EQ(ConnectionCheckStatus(checks), ExitSettings);

    // Now both servers have a settings problem: SMTP has no host, and POP3 has a host but a port
    // that is not a number. The message quotes the port as it was typed.
    settings.main.SmtpHost.clear();
    settings.main.PopHost = QStringLiteral("127.0.0.1");
    settings.main.PopPort = QStringLiteral("pop");
    checks = CheckConnections(settings);
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[0].text(), QStringLiteral("SMTP: no server set"));
    EXPECT_EQ(checks[1].text(), QStringLiteral("POP3 127.0.0.1:pop: \"pop\" is not a valid POP port number"));
    EXPECT_EQ(ConnectionCheckStatus(checks), ExitSettings);
}
