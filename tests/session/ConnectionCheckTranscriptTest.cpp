/*
 * Runs CheckConnections against scripted mail servers and compares the line reported for each
 * server, the exit status and the number of connections opened. A script lists the dialogue in
 * order, with "C:" for what the client sends and "S:" for what the server answers. Comparing the
 * recorded transcript with the whole script shows that the client sent what was expected and
 * nothing more. One test covers SMTP with POP3, the other a station that receives by IMAP.
 */
#include "session/ConnectionCheck.h"
#include "core/Error.h"
#include "support/ScriptedConnections.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Ends with the complete EHLO reply, where the hyphen in "250-" announces another line and "250 "
// is the last. The silent server cannot use it, as it stops before that reply.
const QStringList SmtpGreeting{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: 250-mx.test",
                               "S: 250 8BITMIME"};
// Stops right after the password is sent, so each case adds the server's verdict and whatever
// follows it.
const QStringList Pop3Login{"C: <open>", "S: +OK pop.test ready", "C: USER zx1abc", "S: +OK", "C: PASS secret-pw"};

// Each line as CheckConnections gives it; one ending in <any> only begins so.
// The faults a real server does not show on demand: a server that drops the
// line at QUIT, or goes silent, or quotes the password back.
struct TranscriptCase {
    const char *name;
    QStringList smtp;
    QStringList pop3;
    QStringList lines;
    int status;
};

} // namespace

// The cases pin how faults become a status. A line dropped at QUIT does not matter once the login
// succeeded, a refused login is a failure, and a silent server is a temporary fault even though
// the other server passed. The mask has eight characters for a password of nine, so it does not
// give away the length.
TEST(ConnectionCheckTranscript, EachServerIsCheckedThroughTheStationsConnections)
{
    const TranscriptCase cases[] = {
        {"both answer; the POP3 server drops the line at QUIT, after the login that counts",
         SmtpGreeting + QStringList{"C: QUIT", "S: 221 Bye"},
         Pop3Login + QStringList{"S: +OK logged in", "C: QUIT", "S: <drop>"},
         {"SMTP mx.test:25: connected, no login on port 25 (only 465 and 587 log in)",
          "POP3 pop.test:110: connected, logged in as zx1abc"},
         ExitDone},
        {"a refused password is quoted without the password",
         SmtpGreeting + QStringList{"C: QUIT", "S: 221 Bye"},
         Pop3Login + QStringList{"S: -ERR no such user zx1abc/secret-pw"},
         {"SMTP mx.test:25: connected, no login on port 25 (only 465 and 587 log in)",
          "POP3 pop.test:110: connected, login refused: -ERR no such user zx1abc/********"},
         ExitFailed},
        {"an SMTP server silent after its greeting cannot be reached now",
         QStringList{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: <silence>"},
         Pop3Login + QStringList{"S: +OK logged in", "C: QUIT", "S: +OK bye"},
         {"SMTP mx.test:25: connected, <any>", "POP3 pop.test:110: connected, logged in as zx1abc"},
         ExitTemporary},
    };
    for (const TranscriptCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir station;
        ScriptedConnections connections;
        connections.smtp.emplace_back(c.smtp);
        connections.pop3.emplace_back(c.pop3);
        ConnectionCheckSettings settings;
        settings.main.SmtpHost = QStringLiteral("mx.test");
        settings.main.SmtpPort = QStringLiteral("25");
        settings.main.PopHost = QStringLiteral("pop.test");
        settings.main.PopPort = QStringLiteral("110");
        settings.main.UserId = QStringLiteral("zx1abc");
        settings.main.Password = QStringLiteral("secret-pw");
        settings.stationDir = station.path();
        settings.connections = &connections;

        const QList<ServerCheck> checks = CheckConnections(settings);
        // Stops the case here if the count is wrong, because the loop below indexes the two
        // expected lines by position, SMTP first.
        ASSERT_EQ(checks.size(), 2);
        for (qsizetype i = 0; i < checks.size(); ++i) {
            const QString expected = c.lines.at(i);
            const QString any = QStringLiteral("<any>");
            // Takes off the five characters of the marker and compares the rest as a prefix. The
            // size check demands some text after "connected, ", so a missing reason fails while
            // its wording stays open.
            if (expected.endsWith(any))
                EXPECT_TRUE(checks[i].text().startsWith(expected.chopped(any.size())) &&
                            checks[i].text().size() > expected.size() - any.size())
                    << checks[i].text().toStdString();
            else
                EXPECT_EQ(checks[i].text(), expected);
        }
        EXPECT_EQ(ConnectionCheckStatus(checks), c.status);
        EXPECT_EQ(connections.smtpOpened, 1);
        // Opened in the silent SMTP case too: a fault at the first server does not keep the second
        // from being checked.
        EXPECT_EQ(connections.pop3Opened, 1);
        // Also shows that no QUIT follows a refused login, since that script ends with the -ERR
        // line.
        EXPECT_EQ(connections.pop3.front().transcript, c.pop3);
    }
}

// A station that receives by IMAP has its IMAP server checked, not POP3 on
// the IMAP port: the folder it fetches is opened read-only and counted, and
// nothing else is asked of the server.
TEST(ConnectionCheckTranscript, AnImapStationsFolderIsExaminedAndItsFaultsNamed)
{
    // The server forbids LOGIN until TLS is on, so the password may appear only after the
    // handshake. Capabilities are asked for again then, because those announced before TLS no
    // longer count. Tags go up by one for each command; the handshake itself has none.
    const QStringList startTls{"C: <open>",
                               "S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] imap.test ready",
                               "C: a1 STARTTLS",
                               "S: a1 OK begin TLS",
                               "C: <starttls>",
                               "C: a2 CAPABILITY",
                               "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN",
                               "S: a2 OK",
                               "C: a3 LOGIN \"zx1abc\" \"secret-pw\""};
    // The login reply brings its own capability list, so EXAMINE follows directly as a4 without
    // another CAPABILITY.
    const QStringList loggedIn =
        startTls + QStringList{"S: a3 OK [CAPABILITY IMAP4rev1 UIDPLUS] logged in", "C: a4 EXAMINE \"Archive\""};
    const QString peer = QStringLiteral("IMAP imap.test:143: ");
    struct ImapCase {
        const char *name;
        QStringList imap;
        QString line;
        int status;
    };
    // The count in the first line comes from "* 3 EXISTS". Refusals of the login or the folder are
    // failures and are quoted without their tag, while a wrong greeting is a temporary fault and
    // gets no command at all.
    const ImapCase cases[] = {
        {"the folder is examined, counted and left with LOGOUT",
         loggedIn + QStringList{"S: * 3 EXISTS", "S: * OK [UIDVALIDITY 7] UIDs valid",
                                "S: a4 OK [READ-ONLY] EXAMINE completed", "C: a5 LOGOUT", "S: * BYE", "S: a5 OK"},
         peer + "connected, STARTTLS, logged in as zx1abc, folder Archive: 3 messages", ExitDone},
        {"a refused login", startTls + QStringList{"S: a3 NO [AUTHENTICATIONFAILED] Authentication failed."},
         peer + "connected, STARTTLS, login refused: NO [AUTHENTICATIONFAILED] Authentication failed.", ExitFailed},
        {"the folder import.cfg names is not there",
         loggedIn + QStringList{"S: a4 NO [NONEXISTENT] Mailbox doesn't exist: Archive"},
         peer + "connected, STARTTLS, logged in as zx1abc, folder Archive cannot be opened: NO [NONEXISTENT] "
                "Mailbox doesn't exist: Archive",
         ExitFailed},
        {"a POP3 server on the IMAP port",
         {"C: <open>", "S: +OK pop.test ready"},
         peer + "connected, imap.test did not greet with OK: +OK pop.test ready",
         ExitTemporary},
    };
    for (const ImapCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir station;
        ScriptedConnections connections;
        connections.imap.emplace_back(c.imap);
        ConnectionCheckSettings settings;
        // IMAP shares the host and port fields with POP3; receiveProtocol decides which of the two
        // is spoken.
        settings.main.PopHost = QStringLiteral("imap.test");
        settings.main.PopPort = QStringLiteral("143");
        settings.main.UserId = QStringLiteral("zx1abc");
        settings.main.Password = QStringLiteral("secret-pw");
        settings.stationDir = station.path();
        settings.receiveProtocol = MailProtocol::Imap;
        settings.folder = QStringLiteral("Archive");
        settings.connections = &connections;

        const QList<ServerCheck> checks = CheckConnections(settings);
        ASSERT_EQ(checks.size(), 2);
        // A server that is not set still gets its entry, which keeps the receiving server at index
        // 1.
        EXPECT_EQ(checks[0].text(), QStringLiteral("SMTP: no server set"));
        EXPECT_EQ(checks[1].text(), c.line);
        // Judges the IMAP entry alone, so the SMTP entry without a server has no part in the
        // expected status.
        EXPECT_EQ(ConnectionCheckStatus({checks[1]}), c.status);
        EXPECT_EQ(connections.pop3Opened, 0);
        EXPECT_EQ(connections.imapOpened, 1);
        EXPECT_EQ(connections.imap.front().transcript, c.imap) << "nothing more is asked of the server";
    }
}
