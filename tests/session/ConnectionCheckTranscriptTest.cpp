#include "session/ConnectionCheck.h"
#include "core/Error.h"
#include "support/ScriptedConnections.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QStringList SmtpGreeting{"C: <open>", "S: 220 mx.test ESMTP", "C: EHLO zx1abc", "S: 250-mx.test",
                               "S: 250 8BITMIME"};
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
        ASSERT_EQ(checks.size(), 2);
        for (qsizetype i = 0; i < checks.size(); ++i) {
            const QString expected = c.lines.at(i);
            const QString any = QStringLiteral("<any>");
            if (expected.endsWith(any))
                EXPECT_TRUE(checks[i].text().startsWith(expected.chopped(any.size())) &&
                            checks[i].text().size() > expected.size() - any.size())
                    << checks[i].text().toStdString();
            else
                EXPECT_EQ(checks[i].text(), expected);
        }
        EXPECT_EQ(ConnectionCheckStatus(checks), c.status);
        EXPECT_EQ(connections.smtpOpened, 1);
        EXPECT_EQ(connections.pop3Opened, 1);
        EXPECT_EQ(connections.pop3.front().transcript, c.pop3);
    }
}
